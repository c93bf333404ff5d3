// A soak through the real process: a long run of small requests of every query
// method (in a fixed cycle, written in batches as an editor's browsing would),
// texture previews and replay restarts spread evenly among them. The service's
// resident memory is sampled after every hundredth of the requests; the goal is
// that after the first tenth it stays within 2% of its level then.
//
// Each restart (closeCapture, openCapture, tryReplay) waits for the replay
// start's 5-second watchdog step, so the full 1,000 restarts alone take some
// 85 minutes; give fewer for a shorter run. Throughput is reported per tenth of
// the run, the restarts' time left out, as a median with its spread.
// Usage: soak_bench [requests=1000000] [previews=1000] [restarts=1000]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_service.h"
#include "bench_stats.h"
#include "library_dir.h"
#include "process_measures.h"

using bench::json;
using tavrix_test::LibraryDir;

namespace {

// The small requests, one of each query method, repeated in this order.
const std::vector<std::string> kCycle = {
    R"("getVersion")",
    R"("getReplayHost")",
    R"("getLiveTarget")",
    R"("listCaptureTargets")",
    R"("getRootActions")",
    R"("getResources")",
    R"("getTextures")",
    R"("getCaptureStatistics")",
    R"("getTimings")",
    R"("getDisassemblyTargets")",
    R"("setFrameEvent","params":{"eventId":4})",
    R"("getEventChunks","params":{"eventId":2})",
    R"("getBufferContents","params":{"resourceId":"20","offset":16,"len":64})",
    R"("getPipelineState","params":{"eventId":2})",
    R"("getMeshData","params":{"eventId":2,"maxVertices":8})",
    R"("getPipelineConstantBufferContents","params":{"eventId":2,"stage":"pixel","cbufferIndex":0})",
    R"("getShaderEntryPoints","params":{"resourceId":"100"})",
    R"("getShaderSource","params":{"resourceId":"100","stage":0,"target":"DXBC"})",
    R"("getShaderSourceForEvent","params":{"eventId":2})",
    R"("setFrameEvent","params":{"eventId":2})",
};
const std::string kPreview = R"("getTexturePreview","params":{"resourceId":"10"})";
constexpr size_t kBatch = 64;  // request lines written before their replies are read

struct Soak {
  LibraryDir lib{"full", {{"trace", nullptr}}};
  std::string capture = lib.addCapture("session/frame.capture");
  bench::Service svc;
  int nextId = 1;

  // Writes the lines, then reads as many replies (notifications skipped); each
  // must succeed. The last reply is kept.
  std::string last;
  void exchange(const std::vector<std::string> &methods) {
    std::string batch;
    for (const std::string &m : methods) batch += "{\"id\":" + std::to_string(nextId++) + ",\"method\":" + m + "}\n";
    svc.client().sendRaw(batch);
    for (size_t got = 0; got < methods.size(); got++) {
      const std::string_view line = svc.client().readReply();
      if (line.rfind("{\"id\":", 0) != 0 || line.find("\"result\":") == std::string_view::npos)
        throw std::runtime_error("failed: " + std::string(line.substr(0, 300)));
      if (got + 1 == methods.size()) last = line;
    }
  }
  void startReplay() {
    exchange({"\"closeCapture\"", "\"openCapture\",\"params\":" + json({{"path", capture}}).dump()});
    exchange({"\"tryReplay\""});
    if (last.find("\"replay\":true") == std::string::npos) throw std::runtime_error("no replay: " + last);
  }
};

}  // namespace

int main(int argc, char **argv) {
  const size_t requests = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const size_t previews = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
  const size_t restarts = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000;
  std::printf("soak: %zu requests, %zu texture previews and %zu replay restarts among them\n", requests, previews,
              restarts);

  printLoad();
  Soak s;
  s.svc.result("init", {{"renderdocPath", s.lib.str()}});
  s.startReplay();

  const size_t hundredth = std::max<size_t>(1, requests / 100);
  const size_t previewEvery = previews ? std::max<size_t>(1, requests / previews) : 0;
  const size_t restartEvery = restarts ? std::max<size_t>(1, requests / restarts) : 0;
  std::vector<long> rss;  // KiB after each hundredth
  Samples perTenth;       // requests per second in each tenth, restarts left out
  size_t done = 0, previewsDone = 0, restartsDone = 0, cycleAt = 0;
  double tenthMs = 0;
  Samples restartS;
  size_t tenthDone = 0;
  const auto start = std::chrono::steady_clock::now();

  while (done < requests) {
    std::vector<std::string> batch;
    bool restartAfter = false;
    while (batch.size() < kBatch && done < requests) {
      done++;
      if (previewEvery && done % previewEvery == 0 && previewsDone < previews) {
        batch.push_back(kPreview);
        previewsDone++;
      } else {
        batch.push_back(kCycle[cycleAt++ % kCycle.size()]);
      }
      if (restartEvery && done % restartEvery == 0 && restartsDone < restarts) restartAfter = true;
      if (done % hundredth == 0) break;
    }
    tenthMs += timeMs([&] { s.exchange(batch); });
    tenthDone += batch.size();
    if (restartAfter) {
      restartS.add(timeMs([&] { s.startReplay(); }) / 1000.0);
      restartsDone++;
    }
    if (done % hundredth == 0 || done == requests) {
      rss.push_back(bench::processStatusKiB(s.svc.pid(), "VmRSS"));
      if (rss.size() % 10 == 0 || done == requests) {
        perTenth.add(double(tenthDone) / (tenthMs / 1000.0));
        std::printf("  %zu requests, %zu restarts: %ld KiB, %.0f requests/s\n", done, restartsDone, rss.back(),
                    perTenth.ms.back());
        std::fflush(stdout);
        tenthMs = 0;
        tenthDone = 0;
      }
    }
  }
  const double totalS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const size_t tenthAt = std::min<size_t>(9, rss.size() - 1);
  const long base = rss[tenthAt];
  long lo = base, hi = base;
  for (size_t i = tenthAt; i < rss.size(); i++) lo = std::min(lo, rss[i]), hi = std::max(hi, rss[i]);
  std::printf("resident memory (KiB) after each tenth:");
  for (size_t i = 9; i < rss.size(); i += 10) std::printf(" %ld", rss[i]);
  std::printf("\nresident memory after the first tenth %ld KiB; after it min %ld, max %ld, last %ld (%+.1f%% .. %+.1f%%)\n",
              base, lo, hi, rss.back(), 100.0 * double(lo - base) / double(base),
              100.0 * double(hi - base) / double(base));
  std::printf("requests per second per tenth (restarts left out): median %.0f [p10 %.0f .. p90 %.0f]\n",
              perTenth.median(), perTenth.quantile(0.1), perTenth.quantile(0.9));
  double restartTotal = 0;
  for (double seconds : restartS.ms) restartTotal += seconds;
  std::printf("%zu requests (%zu previews), %zu restarts in %.1f s, of which restarts %.1f s (each %s s)\n", done,
              previewsDone, restartsDone, totalS, restartTotal, restartS.text().c_str());
  const bool within = double(hi - base) <= 0.02 * double(base);
  std::printf("goal (within 2%% of the first tenth's level): %s\n", within ? "met" : "NOT met");
  printLoad();
  return 0;
}
