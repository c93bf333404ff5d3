// compileShaderEdit of an entry file of 200,000 include lines over 20,000
// files, found by path suffix ("deep/f7.h" names "x/deep/f7.h"), through the
// real process; next to it, the pipe floor: the same request bytes to a child
// that answers with the same reply. The goal: the service answers within 1 s.
// Usage: shader_include_bench [rounds]
#include <cstdlib>
#include <memory>
#include <string>

#include "reply_bench.h"
#include "service_client.h"

using namespace tavrix_test;

namespace {

constexpr int kIncludes = 200000;
constexpr int kFiles = 20000;

std::string editRequest() {
  std::string entry = "VSMain\n";
  for (int i = 0; i < kIncludes; i++) entry += "#include \"deep/f" + std::to_string(i % kFiles) + ".h\"\n";
  json files = json::array({{{"filename", "main.hlsl"}, {"contents", entry}}});
  for (int i = 0; i < kFiles; i++)
    files.push_back({{"filename", "x/deep/f" + std::to_string(i) + ".h"}, {"contents", "float f" + std::to_string(i) + ";\n"}});
  json params = {{"resourceId", "100"},
                 {"shaderStage", 0},
                 {"sourceEncoding", 5},
                 {"entryPoint", "VSMain"},
                 {"files", files},
                 {"compileFlags", {{{"name", "standin.logStyle"}, {"value", "none"}}}}};
  return json{{"id", 7}, {"method", "compileShaderEdit"}, {"params", params}}.dump();
}

}  // namespace

int main(int argc, char **argv) {
  if (int rc = reply_bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  LibraryDir lib{"full", {{"trace", ""}}};
  int pid = -1;
  std::unique_ptr<ServiceClient> service = reply_bench::startService(pid);
  service->init(lib.str());
  service->request("openCapture", {{"path", lib.addCapture("shaders/d3d11.capture")}});
  service->request("tryReplay");

  const std::string request = editRequest();
  const std::string reply = reply_bench::roundTrip(*service, request);
  if (!json::parse(reply)["result"].value("compiled", false))
    throw std::runtime_error("the edit did not build: " + reply.substr(0, 200));
  reply_bench::PipeFloor floor(reply);
  std::vector<reply_bench::Step> steps;
  steps.push_back({"service round trip", [&] { reply_bench::roundTrip(*service, request); }, {}});
  steps.push_back({"pipe floor round trip", [&] { reply_bench::roundTrip(floor.client(), request); }, {}});
  reply_bench::interleave(steps, rounds);
  std::printf("compileShaderEdit, %d includes over %d files (request %zu bytes, reply %zu bytes)\n", kIncludes,
              kFiles, request.size(), reply.size());
  for (const reply_bench::Step &s : steps) reply_bench::printStep(s);
  const double median = reply_bench::quantile(steps[0].ms, 0.5);
  std::printf("  service round trip within 1000 ms: %s\n", median <= 1000 ? "met" : "NOT met");
  reply_bench::printRatio(steps[0], steps[1]);
  return 0;
}
