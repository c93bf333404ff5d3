// getMeshData of a draw of 1,000,000 indices over 1,000,000 vertices of 32
// bytes through the real process, next to base64-encoding the same bytes and
// writing the same reply alone (the pipe floor: a child process answering with
// the reply's bytes, read by the same lean client), in a process with the
// service's heap settings; goal: within 1.5x. The CPU beside each: every thread
// of the service or the floor child, with this process's (the client's reading
// on both sides, the base64 on the baseline's).
// getPipelineConstantBufferContents of a block of 4,096 variables through the
// real process next to the JSON library's dump of the same reply; goal: within 2x.
// The steps of each run interleaved; medians with their spread.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/convert.h"
#include "library_dir.h"
#include "platform/memory.h"
#include "process_measures.h"
#include "reply_bench.h"
#include "text_helpers.h"

using bench::json;
using tavrix_test::LibraryDir;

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
    std::string name = "v";
    name += std::to_string(i);
    switch (i % 4) {
      // clang-format off
      case 0:
        vars.push_back({{"name", name}, {"type", 0}, {"rows", 1}, {"columns", 4},
                        {"value", {{"f32", {i * 0.25, -1.5, 1e6 + i, 0.1}}}}});
        break;
      case 1:
        vars.push_back({{"name", name}, {"type", 0}, {"rows", 4}, {"columns", 4}, {"rowMajor", true},
                        {"value", {{"f32", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, i, 2, 3, 1}}}}});
        break;
      // clang-format on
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
  bench::Service svc;

  explicit Session(const json &capture) { svc.startReplay(lib.str(), lib.addCaptureJson("bench.capture", capture)); }
};

void benchMesh(int rounds) {
  Session s(meshCapture());
  const std::string request = json{{"id", 7}, {"method", "getMeshData"}, {"params", {{"eventId", 1}}}}.dump();
  const std::string reply(s.svc.client().roundTrip(request));
  std::vector<uint8_t> indexBytes, vertexBytes;
  {
    json parsed = json::parse(reply);
    const json &r = parsed.at("result");
    if (r.at("returnedIndices") != kIndices || r.at("maxVertexIndex") != kIndices - 1)
      throw std::runtime_error("unexpected mesh reply");
    indexBytes = tavrix_test::base64Decode(r["indexData"]);
    vertexBytes = tavrix_test::base64Decode(r["buffers"][0]);
  }
  if (vertexBytes.size() != size_t(kIndices) * kVertexBytes) throw std::runtime_error("unexpected vertex bytes");

  bench::PipeFloor floor(reply);
  const int self = int(::getpid());
  std::vector<Step> steps;
  steps.push_back({"service round trip", [&] {
                     if (s.svc.client().roundTrip(request).size() != reply.size())
                       throw std::runtime_error("another reply");
                   }});
  steps.back().cpu = [&] { return s.svc.cpuMs() + bench::processCpuMs(self); };
  // The reply's two payloads as base64, then the reply's bytes written through the same pipes and client.
  steps.push_back({"base64 + pipe floor", [&] {
                     std::string a = base64Encode(indexBytes), b = base64Encode(vertexBytes);
                     const size_t line = floor.client().roundTrip(request).size();
                     if (line != reply.size() || a.size() + b.size() > line) throw std::runtime_error("floor");
                   }});
  steps.back().cpu = [&] { return bench::processCpuMs(self) + bench::processCpuMs(floor.client().pid()); };
  steps.push_back({"pipe floor alone", [&] { floor.client().roundTrip(request); }});
  interleave(steps, rounds);
  std::printf("getMeshData, 1,000,000 indices over 1,000,000 vertices of 32 bytes (reply %zu bytes)\n", reply.size());
  for (const Step &st : steps) printStep(st);
  printRatio(steps[0], steps[1], 1.5);
  printRatio("service + client CPU", steps[0].cpuMs, "base64 + floor + client CPU", steps[1].cpuMs);
  printRatio(steps[0], steps[2]);
  std::fflush(stdout);
}

void benchConstants(int rounds) {
  Session s(constantsCapture());
  const std::string request = json{{"id", 8},
                                   {"method", "getPipelineConstantBufferContents"},
                                   {"params", {{"stage", "vertex"}, {"cbufferIndex", 0}}}}
                                  .dump();
  if (json::parse(s.svc.client().roundTrip(request))["result"]["variables"].size() != kVariables)
    throw std::runtime_error("unexpected constant-buffer reply");
  reply_bench::measureReply("getPipelineConstantBufferContents, 4,096 variables", s.svc, request, rounds, 2.0);
}

}  // namespace

int main(int argc, char **argv) {
  if (int floor = bench::runPipeFloorIfAsked(argc, argv); floor >= 0) return floor;
  // The service's heap policy, so that the baseline's base64 runs as the service's does.
  platform::keepFreedMemoryForReuse();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
  printLoad();
  benchMesh(rounds);
  benchConstants(rounds * 4);
  printLoad();
  return 0;
}
