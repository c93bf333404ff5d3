// compileShaderEdit of requests with many includes, through the real process;
// next to each, the pipe floor: the same request bytes to a child that answers
// with the same reply.
//   suffix       200,000 include lines over 20,000 files, found by path suffix
//                ("deep/f7.h" names "x/deep/f7.h"). Goal: within 1 s.
//   long folder  an entry file named "d"x100,000 + "/e.hlsl" with 20,000
//                include lines over 2,000 files: the including file's name is
//                long, its includes short.
//   many parts   an entry file in the folder "d/"x50,000 with 20,000 include
//                lines over 2,000 files.
//   deep files   2,000 files whose paths have 5,000 parts each, each included
//                once; with it the service's peak resident memory (VmHWM).
// Each workload runs in a service of its own, so its peak is its own.
// Usage: shader_include_bench [rounds] [workload name, e.g. "deep files"]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_service.h"
#include "bench_stats.h"
#include "library_dir.h"
#include "pipe_floor.h"
#include "process_measures.h"

using bench::json;
using tavrix_test::LibraryDir;

namespace {

struct Workload {
  const char *name;
  std::string entryName;  // the entry file's name
  int includes;
  int files;
  std::string prefix;   // of every included file's name, before "f<k>.h"
  std::string written;  // before "f<k>.h" in the include lines
};

std::string editRequest(const Workload &w) {
  std::string entry = "VSMain\n";
  for (int i = 0; i < w.includes; i++) entry += "#include \"" + w.written + "f" + std::to_string(i % w.files) + ".h\"\n";
  json files = json::array({{{"filename", w.entryName}, {"contents", entry}}});
  for (int i = 0; i < w.files; i++)
    files.push_back({{"filename", w.prefix + "f" + std::to_string(i) + ".h"}, {"contents", "float f" + std::to_string(i) + ";\n"}});
  json params = {{"resourceId", "100"},
                 {"shaderStage", 0},
                 {"sourceEncoding", 5},
                 {"entryPoint", "VSMain"},
                 {"files", files},
                 {"compileFlags", {{{"name", "standin.logStyle"}, {"value", "none"}}}}};
  return json{{"id", 7}, {"method", "compileShaderEdit"}, {"params", params}}.dump();
}

std::string repeat(const std::string &s, int n) {
  std::string out;
  out.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// The process's peak resident memory in MiB, or -1.
double peakMiB(int pid) {
  const long kib = bench::processStatusKiB(pid, "VmHWM");
  return kib < 0 ? -1 : double(kib) / 1024.0;
}

void run(const Workload &w, int rounds) {
  LibraryDir lib{"full", {{"trace", ""}}};
  bench::Service service;
  service.startReplay(lib.str(), lib.addCapture("shaders/d3d11.capture"));
  const double before = peakMiB(service.pid());

  const std::string request = editRequest(w);
  const std::string reply(service.client().roundTrip(request));
  if (!json::parse(reply)["result"].value("compiled", false))
    throw std::runtime_error("the edit did not build: " + reply.substr(0, 200));
  bench::PipeFloor floor(reply);
  std::vector<Step> steps;
  steps.push_back({"service round trip", [&] { service.client().roundTrip(request); }});
  steps.back().cpu = [&] { return service.cpuMs(); };
  steps.push_back({"pipe floor round trip", [&] { floor.client().roundTrip(request); }});
  interleave(steps, rounds);
  std::printf("%s: compileShaderEdit, %d includes over %d files (request %zu bytes, reply %zu bytes)\n", w.name,
              w.includes, w.files, request.size(), reply.size());
  for (const Step &s : steps) printStep(s);
  std::printf("  service peak resident memory: %.1f MiB (%.1f MiB before the first request)\n", peakMiB(service.pid()),
              before);
  if (std::string(w.name) == "suffix")
    std::printf("  service round trip within 1000 ms: %s\n", steps[0].ms.median() <= 1000 ? "met" : "NOT met");
  printRatio(steps[0], steps[1]);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  if (int rc = bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const std::string only = argc > 2 ? argv[2] : "";
  const Workload workloads[] = {
      {"suffix", "main.hlsl", 200000, 20000, "x/deep/", "deep/"},
      {"long folder", repeat("d", 100000) + "/e.hlsl", 20000, 2000, "", ""},
      {"many parts", repeat("d/", 50000) + "e.hlsl", 20000, 2000, "", ""},
      {"deep files", "main.hlsl", 2000, 2000, repeat("p/", 5000), ""},
  };
  printLoad();
  for (const Workload &w : workloads)
    if (only.empty() || only == w.name) run(w, rounds);
  printLoad();
  return 0;
}
