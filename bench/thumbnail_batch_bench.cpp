// getTextureThumbBatch of 64 textures against 64 single getTexturePreview
// requests of the same textures, one after another, on the same service (the
// real process with the stand-in library), interleaved one of each per round.
// The textures are render targets, so that a single preview is drawn by the
// library and encoded by the service as a thumbnail is, not saved to a file
// by the library.
// Per side the wall time (first request line out to last reply line in) and
// the service's CPU (every thread of its process, from schedstat: time on a
// CPU, not time waiting for one). Goals, on the median of the per-round
// ratios batch / singles: wall at most 0.7x on an idle machine, CPU never
// above 1.0x. Run it pinned (taskset -c 0-1, 0-3) to see it on few cores, and
// with the other cores busy (stress-ng --cpu N --taskset ...) to see it under
// load; the cores this process may use and the load are printed.
// Usage: thumbnail_batch_bench [rounds]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_service.h"
#include "bench_stats.h"
#include "lean_client.h"
#include "library_dir.h"
#include "platform/cpu.h"

using bench::json;
using tavrix_test::LibraryDir;

namespace {

constexpr int kThumbs = 64;

void expectResult(std::string_view reply) {
  if (reply.find("\"result\"") != std::string_view::npos && reply.find("\"error\"") == std::string_view::npos) return;
  std::fprintf(stderr, "request failed: %s\n", std::string(reply.substr(0, 300)).c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  std::printf("cores this process may run on: %u\n", platform::usableCores());
  printLoad();

  json textures = json::array();
  // clang-format off
  for (int i = 0; i < kThumbs; i++)
    textures.push_back({{"id", 1000 + i}, {"width", 256}, {"height", 256}, {"creationFlags", 0x2},
                        {"format", {{"type", 0}, {"compType", 2}, {"compCount", 4}, {"compByteWidth", 1}}},
                        {"pixels", {{"pattern", "photo"}, {"seed", i}}}});
  // clang-format on
  const json capture = {{"driver", "D3D11"}, {"actions", {{{"eventId", 1}, {"flags", 2}}}}, {"textures", textures}};
  LibraryDir lib("full", {{"trace", nullptr}});
  bench::Service service;
  service.startReplay(lib.str(), lib.addCaptureJson("bench.capture", capture));
  bench::LeanClient &client = service.client();

  json items = json::array();
  std::vector<std::string> singles;
  for (int i = 0; i < kThumbs; i++) {
    items.push_back({{"resourceId", 1000 + i}});
    singles.push_back(
        json{{"id", 100 + i}, {"method", "getTexturePreview"}, {"params", {{"resourceId", 1000 + i}, {"eventId", 1}}}}
            .dump());
  }
  const std::string batch =
      json{{"id", 7}, {"method", "getTextureThumbBatch"}, {"params", {{"eventId", 1}, {"textures", items}}}}.dump();

  std::vector<Step> steps;
  steps.push_back({"getTextureThumbBatch of 64", [&] { expectResult(client.roundTrip(batch)); }});
  steps.push_back({"64 single getTexturePreview", [&] {
                     for (const std::string &line : singles) expectResult(client.roundTrip(line));
                   }});
  for (Step &s : steps) s.cpu = [&] { return service.cpuMs(); };
  interleave(steps, rounds);

  for (const Step &s : steps) printStep(s);
  printRatio("batch wall", steps[0].ms, "singles wall", steps[1].ms, 0.7);
  printRatio("batch service CPU", steps[0].cpuMs, "singles service CPU", steps[1].cpuMs, 1.0);
  printLoad();
  return 0;
}
