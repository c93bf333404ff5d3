// getMeshData of a draw of 1,000,000 indices over 1,000,000 vertices of 32
// bytes through the real process, next to base64-encoding the same bytes and
// writing the same reply alone (a child process writing it to the same client); goal: within 1.5x. getPipelineConstantBufferContents of a
// block of 4,096 variables through the real process next to serialising the
// same reply with the JSON library; goal: within 2x.
//
// Repetitions interleave the two sides; each figure is the median with the
// 10th and 90th percentiles as its spread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/envelope.h"
#include "service_client.h"

using namespace tavrix_test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kIndices = 1000000;
constexpr uint32_t kVertexBytes = 32;
constexpr uint32_t kVariables = 4096;

json meshCapture() {
  json c = {{"driver", "D3D11"}};
  c["actions"] = {{{"eventId", 1}, {"flags", {"Drawcall", "Indexed"}}, {"numIndices", kIndices}}};
  c["buffers"] = {{{"id", 20}, {"data", {{"iota", uint64_t(kIndices) * kVertexBytes}}}},
                  {{"id", 21}, {"data", {{"iota32", kIndices}}}}};
  json f3 = {{"compType", 1}, {"compCount", 3}, {"compByteWidth", 4}};
  json f2 = {{"compType", 1}, {"compCount", 2}, {"compByteWidth", 4}};
  json d3d11 = {{"inputAssembly",
                 {{"topology", 5},
                  {"layouts",
                   {{{"semanticName", "POSITION"}, {"format", f3}},
                    {{"semanticName", "NORMAL"}, {"format", f3}, {"byteOffset", 4294967295u}},
                    {{"semanticName", "TEXCOORD"}, {"format", f2}, {"byteOffset", 4294967295u}}}},
                  {"vertexBuffers", {{{"resourceId", 20}, {"byteStride", kVertexBytes}}}},
                  {"indexBuffer", {{"resourceId", 21}, {"byteStride", 4}}}}}};
  c["pipeline"] = {{"traceCalls", false}, {"events", {{{"eventId", 0}, {"D3D11", d3d11}}}}};
  return c;
}

json constantsCapture() {
  json vars = json::array();
  for (uint32_t i = 0; i < kVariables; i++) {
    std::string name = "v" + std::to_string(i);
    switch (i % 4) {
      case 0:
        vars.push_back({{"name", name}, {"type", 0}, {"rows", 1}, {"columns", 4},
                        {"value", {{"f32", {i * 0.25, -1.5, 1e6 + i, 0.1}}}}});
        break;
      case 1:
        vars.push_back({{"name", name}, {"type", 0}, {"rows", 4}, {"columns", 4}, {"rowMajor", true},
                        {"value", {{"f32", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, i, 2, 3, 1}}}}});
        break;
      case 2:
        vars.push_back({{"name", name}, {"type", 3}, {"rows", 1}, {"columns", 2}, {"value", {{"s32", {-int(i), 7}}}}});
        break;
      default:
        vars.push_back({{"name", name},
                        {"type", 13},
                        {"members",
                         {{{"name", "a"}, {"type", 4}, {"rows", 1}, {"columns", 1}, {"value", {{"u32", {i}}}}},
                          {{"name", "b"}, {"type", 11}, {"rows", 1}, {"columns", 1}, {"value", {{"u32", {1}}}}}}}});
    }
  }
  json c = {{"driver", "D3D11"}};
  c["pipeline"] = {
      {"traceCalls", false},
      {"reflections", {{"100", {{"entryPoint", "VSMain"}, {"constantBlocks", {{{"name", "Big"}, {"byteSize", 65536}}}}}}}},
      {"events",
       {{{"eventId", 0},
         {"D3D11", {{"vertexShader", {{"resourceId", 100}}}}},
         {"cbuffers", {{{"shader", 100}, {"slot", 0}, {"variables", vars}}}}}}}};
  return c;
}

struct Session {
  LibraryDir lib{"full", {{"trace", ""}}};
  ServiceClient svc;
  std::string request;

  Session(const json &capture, const json &req) {
    svc.init(lib.str());
    svc.request("openCapture", {{"path", lib.addCaptureJson("bench.capture", capture)}});
    svc.request("tryReplay");
    request = req.dump();
  }
  std::string roundTrip() {
    svc.sendLine(request);
    auto line = svc.nextRawLine(std::chrono::seconds(60));
    if (!line) throw std::runtime_error("no reply");
    return *line;
  }
};

// A child process that answers each request line with the reply's line, read
// by the same client as the service's: the floor of moving the reply's bytes.
struct PipeFloor {
  TempDir dir;
  std::unique_ptr<ServiceClient> client;

  explicit PipeFloor(const std::string &line) {
    dir.write("reply.txt", line + "\n");
    std::string script = "echo '{\"ready\":true}'; while read -r request; do cat \"$0\"; done";
    client = std::make_unique<ServiceClient>(std::string(), std::vector<std::string>{"/bin/sh", "-c", script, (dir / "reply.txt").string()});
  }
  std::string fetch() {
    client->sendLine("{}");
    auto line = client->nextRawLine(std::chrono::seconds(60));
    if (!line) throw std::runtime_error("no floor line");
    return *line;
  }
};

double millis(const std::function<void()> &f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Spread {
  double p10, median, p90;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[size_t(q * double(v.size() - 1) + 0.5)]; };
  return {at(0.1), at(0.5), at(0.9)};
}

void report(const char *what, const char *service, const char *baseline, const std::vector<double> &a,
            const std::vector<double> &b, double goal) {
  Spread s = spread(a), t = spread(b);
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size(); i++) ratios.push_back(a[i] / b[i]);
  Spread r = spread(ratios);
  std::printf("%s (%zu interleaved repetitions; median [p10 .. p90])\n", what, a.size());
  std::printf("  %-44s %8.2f ms [%.2f .. %.2f]\n", service, s.median, s.p10, s.p90);
  std::printf("  %-44s %8.2f ms [%.2f .. %.2f]\n", baseline, t.median, t.p10, t.p90);
  std::printf("  ratio of medians %.2fx, per repetition %.2fx [%.2f .. %.2f]; goal within %.1fx: %s\n\n",
              s.median / t.median, r.median, r.p10, r.p90, goal, s.median / t.median <= goal ? "met" : "NOT met");
}

void benchMesh(int reps) {
  Session s(meshCapture(), {{"id", 7}, {"method", "getMeshData"}, {"params", {{"eventId", 1}}}});
  std::string reply = s.roundTrip();
  json parsed = json::parse(reply);
  const json &r = parsed.at("result");
  if (r.at("returnedIndices") != kIndices || r.at("maxVertexIndex") != kIndices - 1)
    throw std::runtime_error("unexpected mesh reply");
  std::vector<uint8_t> indexBytes = base64Decode(r["indexData"]);
  std::vector<uint8_t> vertexBytes = base64Decode(r["buffers"][0]);
  if (vertexBytes.size() != size_t(kIndices) * kVertexBytes) throw std::runtime_error("unexpected vertex bytes");
  parsed = json();

  PipeFloor floor(reply);
  std::vector<double> service, baseline;
  for (int i = 0; i < reps; i++) {
    service.push_back(millis([&] { reply = s.roundTrip(); }));
    baseline.push_back(millis([&] {
      std::string a = base64Encode(indexBytes), b = base64Encode(vertexBytes);
      std::string line = floor.fetch();
      if (line.size() != reply.size() || a.size() + b.size() > line.size()) throw std::runtime_error("floor");
    }));
  }
  std::printf("getMeshData reply: %zu bytes\n", reply.size());
  report("getMeshData, 1,000,000 indices over 1,000,000 vertices of 32 bytes", "service round trip",
         "base64 of the same bytes + the reply through a pipe", service, baseline, 1.5);
}

void benchConstants(int reps) {
  Session s(constantsCapture(), {{"id", 8},
                                 {"method", "getPipelineConstantBufferContents"},
                                 {"params", {{"stage", "vertex"}, {"cbufferIndex", 0}}}});
  std::string reply = s.roundTrip();
  json parsed = json::parse(reply);
  if (parsed.at("result").at("variables").size() != kVariables) throw std::runtime_error("unexpected cbuffer reply");
  if (serializeCompact(parsed) != reply) throw std::runtime_error("reply differs from the JSON library's dump");
  std::vector<double> service, baseline;
  for (int i = 0; i < reps; i++) {
    service.push_back(millis([&] { reply = s.roundTrip(); }));
    baseline.push_back(millis([&] {
      std::string text = serializeCompact(parsed);
      if (text.size() != reply.size()) throw std::runtime_error("dump");
    }));
  }
  std::printf("getPipelineConstantBufferContents reply: %zu bytes\n", reply.size());
  report("getPipelineConstantBufferContents, 4,096 variables", "service round trip",
         "serialising the same reply (JSON library)", service, baseline, 2.0);
}

}  // namespace

int main(int argc, char **argv) {
  int reps = argc > 1 ? std::atoi(argv[1]) : 31;
  benchMesh(reps);
  benchConstants(reps * 4);
  return 0;
}
