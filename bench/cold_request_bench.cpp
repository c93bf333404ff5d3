// The first request of a session against the warm ones, in fresh services:
// getRootActions of 100,000 actions and getTexturePreview of a 2048x2048 render
// target. Per request the wall time (request line out, reply line in) and the
// CPU time of the service process (with the library inside it), so the
// client's and the machine's part can be told from the service's.
//
// The library's own one-time work is kept apart: the stand-in builds its frame
// when the replay starts, and a saveTexture of the texture before the first
// preview makes it generate the texture's pixels, so the first preview then
// finds the library warm and only the service cold. The pipe floor (a fresh
// trivial child writing the same reply bytes) shows what a cold client and
// pipe cost by themselves.
// Usage: cold_request_bench [sessions]
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "frame_generator.h"
#include "reply_bench.h"
#include "service_client.h"

using namespace tavrix_test;

namespace {

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr int kWarmRequests = 3;

// A fresh service with one capture, its replay started but not yet awaited.
struct Session {
  LibraryDir lib{"full", {{"trace", nullptr}}};
  std::unique_ptr<ServiceClient> svc;
  int pid = -1;

  explicit Session(const json &capture) {
    svc = reply_bench::startService(pid);
    svc->init(lib.str());
    if (!svc->request("openCapture", {{"path", lib.addCaptureJson("cold.capture", capture)}}).contains("result"))
      throw std::runtime_error("openCapture failed");
    svc->sendLine(R"({"id":900,"method":"tryReplay"})");
  }
  void awaitReplay() {
    json reply = svc->waitReply(std::chrono::seconds(60));
    if (!reply["result"].value("replay", false)) throw std::runtime_error("tryReplay failed");
  }
  // Wall and service CPU milliseconds of one request.
  std::pair<double, double> timed(const std::string &request, std::string *reply = nullptr) {
    double cpu0 = reply_bench::cpuMs(pid), t0 = nowMs();
    std::string line = reply_bench::roundTrip(*svc, request);
    double t1 = nowMs(), cpu1 = reply_bench::cpuMs(pid);
    if (line.find("\"result\"") == std::string::npos) throw std::runtime_error(line.substr(0, 200));
    if (reply) *reply = std::move(line);
    return {t1 - t0, cpu1 - cpu0};
  }
};

struct Series {
  std::vector<double> coldWall, coldCpu, warmWall, warmCpu, floorCold, floorWarm;
};

void measure(Session &s, const std::string &request, Series &out) {
  std::string reply;
  auto [wall, cpu] = s.timed(request, &reply);
  out.coldWall.push_back(wall);
  out.coldCpu.push_back(cpu);
  std::vector<double> w, c;
  for (int i = 0; i < kWarmRequests; i++) {
    auto [ww, cc] = s.timed(request);
    w.push_back(ww);
    c.push_back(cc);
  }
  out.warmWall.push_back(reply_bench::quantile(w, 0.5));
  out.warmCpu.push_back(reply_bench::quantile(c, 0.5));
  reply_bench::PipeFloor floor(reply);
  double t0 = nowMs();
  reply_bench::roundTrip(floor.client(), request);
  out.floorCold.push_back(nowMs() - t0);
  std::vector<double> f;
  for (int i = 0; i < kWarmRequests; i++) {
    t0 = nowMs();
    reply_bench::roundTrip(floor.client(), request);
    f.push_back(nowMs() - t0);
  }
  out.floorWarm.push_back(reply_bench::quantile(f, 0.5));
}

void report(const char *title, const Series &s, double cpuGoal) {
  std::printf("%s (%zu fresh services; warm = median of the next %d requests of each)\n", title, s.coldWall.size(),
              kWarmRequests);
  reply_bench::printStep({"first request, wall", nullptr, s.coldWall});
  reply_bench::printStep({"warm request, wall", nullptr, s.warmWall});
  reply_bench::printStep({"first request, service CPU", nullptr, s.coldCpu});
  reply_bench::printStep({"warm request, service CPU", nullptr, s.warmCpu});
  reply_bench::printStep({"pipe floor, first line", nullptr, s.floorCold});
  reply_bench::printStep({"pipe floor, warm line", nullptr, s.floorWarm});
  reply_bench::printRatio({"first wall", nullptr, s.coldWall}, {"warm wall", nullptr, s.warmWall}, 0);
  reply_bench::printRatio({"first service CPU", nullptr, s.coldCpu}, {"warm service CPU", nullptr, s.warmCpu}, cpuGoal);
  std::fflush(stdout);
}

json previewCapture() {
  // clang-format off
  return {{"driver", "D3D11"},
          {"actions", {{{"eventId", 1}, {"flags", 2}}}},
          {"textures",
           {{{"id", 10}, {"width", 2048}, {"height", 2048}, {"creationFlags", 0x2},
             {"format", {{"type", 0}, {"compType", 2}, {"compCount", 4}, {"compByteWidth", 1}}},
             {"pixels", {{"pattern", "photo"}, {"seed", 5}}}}}}};
  // clang-format on
}

}  // namespace

int main(int argc, char **argv) {
  if (int rc = reply_bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 5;
  const json actions = frame_generator::nestedActions(100, 9, 110);
  const json preview = previewCapture();
  Series actionSeries, previewSeries, unwarmedSeries;
  // The sessions of a batch start their replays together and pay the watchdog's step once.
  std::vector<std::unique_ptr<Session>> batch;
  for (int i = 0; i < sessions; i++) {
    batch.push_back(std::make_unique<Session>(actions));
    batch.push_back(std::make_unique<Session>(preview));
    batch.push_back(std::make_unique<Session>(preview));
  }
  for (auto &s : batch) s->awaitReplay();
  for (int i = 0; i < sessions; i++) {
    const std::string previewRequest = R"({"id":3,"method":"getTexturePreview","params":{"resourceId":10}})";
    measure(*batch[size_t(3 * i)], R"({"id":1,"method":"getRootActions"})", actionSeries);
    Session &p = *batch[size_t(3 * i + 1)];
    const std::string out = p.lib.str() + "/warm-up.png";
    p.timed(json{{"id", 2}, {"method", "saveTexture"}, {"params", {{"resourceId", 10}, {"outputPath", out}}}}.dump());
    measure(p, previewRequest, previewSeries);
    measure(*batch[size_t(3 * i + 2)], previewRequest, unwarmedSeries);
    for (int k = 0; k < 3; k++) batch[size_t(3 * i + k)].reset();
  }
  // The goal is the service's own part: first within 1.5x of warm where the library's one-time work is done.
  report("getRootActions, 100,000 actions", actionSeries, 1.5);
  report("getTexturePreview 2048x2048, the library's pixels made beforehand", previewSeries, 1.5);
  report("getTexturePreview 2048x2048, the first request making the library's pixels", unwarmedSeries, 0);
  return 0;
}
