// The first request of a session against the warm ones, in fresh services:
// getRootActions of 100,000 actions and getTexturePreview of a 2048x2048 render
// target. Per request the wall time (request line out, reply line in) and the
// CPU time of every thread of the service process (with the library inside
// it), so the client's and the machine's part can be told from the service's.
// Goal: the first request's service CPU within 1.5x of a warm one's. Beside
// them the service's minor page faults during each (/proc/<pid>/stat), where
// the first request's difference lies: its fresh memory faulted in.
//
// The library's own one-time work is kept apart: the stand-in builds its frame
// when the replay starts, and the preview's capture asks it to make its
// textures' pixels then too, so the first preview finds the library warm and
// only the service cold. A third series leaves that out, to show what the
// library's first making of the pixels adds. The pipe floor (a fresh trivial
// child writing the same reply bytes, read by the same lean client) shows what
// a cold client and pipe cost by themselves.
// Usage: cold_request_bench [sessions]
#include <cstdlib>
#include <memory>

#include "frame_generator.h"
#include "library_dir.h"
#include "platform/cpu.h"
#include "process_measures.h"
#include "reply_bench.h"

using bench::json;
using tavrix_test::LibraryDir;

namespace {

constexpr int kWarmRequests = 3;

// A fresh service with one capture, its replay started but not yet awaited.
struct Session {
  LibraryDir lib{"full", {{"trace", nullptr}}};
  bench::Service svc;

  explicit Session(const json &capture) {
    svc.result("init", {{"renderdocPath", lib.str()}});
    svc.result("openCapture", {{"path", lib.addCaptureJson("cold.capture", capture)}});
    svc.client().send(R"({"id":900,"method":"tryReplay"})");
  }
  void awaitReplay() {
    if (json::parse(svc.client().readReply())["result"].value("replay", false) != true)
      throw std::runtime_error("tryReplay failed");
  }
  struct Cost {
    double wall, cpu, faults;
  };
  // Wall and service CPU milliseconds and the service's page faults of one request.
  Cost timed(const std::string &request, std::string *reply = nullptr) {
    const long faults0 = bench::processFaults(svc.pid());
    const double cpu0 = svc.cpuMs();
    const double t0 = nowMs();
    const std::string_view line = svc.client().roundTrip(request);
    const double t1 = nowMs();
    const double cpu1 = svc.cpuMs();
    const long faults1 = bench::processFaults(svc.pid());
    if (line.find("\"result\"") == std::string::npos) throw std::runtime_error(std::string(line.substr(0, 200)));
    if (reply) *reply = line;
    return {t1 - t0, cpu1 - cpu0, double(faults1 - faults0)};
  }
};

struct Series {
  Samples coldWall, coldCpu, warmWall, warmCpu, floorCold, floorWarm, coldFaults, warmFaults;
};

void measure(Session &s, const std::string &request, Series &out) {
  std::string reply;
  const Session::Cost first = s.timed(request, &reply);
  out.coldWall.add(first.wall);
  out.coldCpu.add(first.cpu);
  out.coldFaults.add(first.faults);
  Samples w, c, f;
  for (int i = 0; i < kWarmRequests; i++) {
    const Session::Cost warm = s.timed(request);
    w.add(warm.wall);
    c.add(warm.cpu);
    f.add(warm.faults);
  }
  out.warmWall.add(w.median());
  out.warmCpu.add(c.median());
  out.warmFaults.add(f.median());
  bench::PipeFloor floor(reply);
  out.floorCold.add(timeMs([&] { floor.client().roundTrip(request); }));
  Samples fl;
  for (int i = 0; i < kWarmRequests; i++) fl.add(timeMs([&] { floor.client().roundTrip(request); }));
  out.floorWarm.add(fl.median());
}

void report(const char *title, const Series &s, double cpuGoal) {
  std::printf("%s (%zu fresh services; warm = median of the next %d requests of each)\n", title, s.coldWall.size(),
              kWarmRequests);
  printSamples("first request, wall", s.coldWall);
  printSamples("warm request, wall", s.warmWall);
  printSamples("first request, service CPU", s.coldCpu);
  printSamples("warm request, service CPU", s.warmCpu);
  printSamples("first request, service page faults", s.coldFaults, "  ");
  printSamples("warm request, service page faults", s.warmFaults, "  ");
  printSamples("pipe floor, first line", s.floorCold);
  printSamples("pipe floor, warm line", s.floorWarm);
  printRatio("first wall", s.coldWall, "warm wall", s.warmWall);
  printRatio("first service CPU", s.coldCpu, "warm service CPU", s.warmCpu, cpuGoal);
  std::fflush(stdout);
}

json previewCapture(bool prepared) {
  // clang-format off
  json c = {{"driver", "D3D11"},
            {"actions", {{{"eventId", 1}, {"flags", 2}}}},
            {"textures",
             {{{"id", 10}, {"width", 2048}, {"height", 2048}, {"creationFlags", 0x2},
               {"format", {{"type", 0}, {"compType", 2}, {"compCount", 4}, {"compByteWidth", 1}}},
               {"pixels", {{"pattern", "photo"}, {"seed", 5}}}}}}};
  // clang-format on
  if (prepared) c["prepareTextures"] = true;
  return c;
}

}  // namespace

int main(int argc, char **argv) {
  if (int rc = bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 9;
  std::printf("cores this process may run on: %u\n", platform::usableCores());
  printLoad();
  const json actions = frame_generator::nestedActions(100, 9, 110);
  const json prepared = previewCapture(true), unprepared = previewCapture(false);
  Series actionSeries, previewSeries, unpreparedSeries;
  // The sessions of a batch start their replays together and pay the watchdog's step once.
  std::vector<std::unique_ptr<Session>> batch;
  for (int i = 0; i < sessions; i++) {
    batch.push_back(std::make_unique<Session>(actions));
    batch.push_back(std::make_unique<Session>(prepared));
    batch.push_back(std::make_unique<Session>(unprepared));
  }
  for (auto &s : batch) s->awaitReplay();
  const std::string previewRequest = R"({"id":3,"method":"getTexturePreview","params":{"resourceId":10}})";
  for (int i = 0; i < sessions; i++) {
    measure(*batch[size_t(3 * i)], R"({"id":1,"method":"getRootActions"})", actionSeries);
    measure(*batch[size_t(3 * i + 1)], previewRequest, previewSeries);
    measure(*batch[size_t(3 * i + 2)], previewRequest, unpreparedSeries);
    for (int k = 0; k < 3; k++) batch[size_t(3 * i + k)].reset();
  }
  report("getRootActions, 100,000 actions", actionSeries, 1.5);
  report("getTexturePreview 2048x2048, the library's pixels made when the replay started", previewSeries, 1.5);
  report("getTexturePreview 2048x2048, the first request making the library's pixels", unpreparedSeries, 0);
  printLoad();
  return 0;
}
