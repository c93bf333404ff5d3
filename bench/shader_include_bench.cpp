// compileShaderEdit of an entry file of 200,000 include lines over 20,000
// files, found by path suffix ("deep/f7.h" names "x/deep/f7.h"), through the
// real process; next to it, the pipe floor: the same request bytes to a child
// that answers with the same reply. The goal: the service answers within 1 s.
// Usage: shader_include_bench [rounds]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_stats.h"
#include "lean_client.h"
#include "service_client.h"

using bench::json;
using tavrix_test::LibraryDir;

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
  if (int rc = bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  printLoad();
  LibraryDir lib{"full", {{"trace", ""}}};
  bench::Service service;
  service.startReplay(lib.str(), lib.addCapture("shaders/d3d11.capture"));

  const std::string request = editRequest();
  const std::string reply(service.client().roundTrip(request));
  if (!json::parse(reply)["result"].value("compiled", false))
    throw std::runtime_error("the edit did not build: " + reply.substr(0, 200));
  bench::PipeFloor floor(reply);
  std::vector<Step> steps;
  steps.push_back({"service round trip", [&] { service.client().roundTrip(request); }});
  steps.back().cpu = [&] { return service.cpuMs(); };
  steps.push_back({"pipe floor round trip", [&] { floor.client().roundTrip(request); }});
  interleave(steps, rounds);
  std::printf("compileShaderEdit, %d includes over %d files (request %zu bytes, reply %zu bytes)\n", kIncludes,
              kFiles, request.size(), reply.size());
  for (const Step &s : steps) printStep(s);
  std::printf("  service round trip within 1000 ms: %s\n", steps[0].ms.median() <= 1000 ? "met" : "NOT met");
  printRatio(steps[0], steps[1]);
  printLoad();
  return 0;
}
