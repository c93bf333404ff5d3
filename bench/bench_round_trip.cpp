// The round trip of a trivial request (getVersion) through the real process,
// next to the pipe floor: a trivial child answering each line with the same
// reply bytes, read by the same lean client. Round trips are timed in blocks
// (one after another, the block timed as a whole), the blocks of each way
// interleaved, and each block reported as its time per round trip: a single
// round trip of some microseconds is mostly the noise of the clock and of the
// scheduler's wake-ups. A third way asks the same service a request that never
// reaches the library (getRootActions without a replay: its error), so what
// the stand-in's own per-request work costs (getVersion asks it two texts, and
// every call that reads its world reads its file watch once) is the difference
// of the first and the third. Then base64Encode next to memcpy of the same
// bytes, interleaved. Medians with their 10th to 90th percentiles.
// Usage: bench_round_trip [blocks] [round trips a block]
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_service.h"
#include "bench_stats.h"
#include "core/convert.h"
#include "library_dir.h"
#include "pipe_floor.h"
#include "platform/cpu.h"
#include "platform/memory.h"

namespace {

const std::string kRequest = R"({"id":7,"method":"getVersion"})";
const std::string kNoLibrary = R"({"id":7,"method":"getRootActions"})";

void roundTrips(int blocks, int perBlock) {
  tavrix_test::LibraryDir lib("full", {{"trace", nullptr}});
  bench::Service svc;
  svc.result("init", {{"renderdocPath", lib.str()}});
  const std::string reply(svc.client().roundTrip(kRequest));
  const std::string noLibraryReply(svc.client().roundTrip(kNoLibrary));
  if (noLibraryReply.find("\"error\"") == std::string::npos) throw std::runtime_error("getRootActions answered");
  bench::PipeFloor floor(reply);
  std::vector<Step> steps;
  steps.push_back({"service getVersion", svc.client().roundTripBlock(kRequest, perBlock)});
  // The service's CPU, every thread, read off before and after each of its blocks.
  steps.back().cpu = [&] { return svc.cpuMs(); };
  steps.push_back({"service, request not reaching the library", svc.client().roundTripBlock(kNoLibrary, perBlock)});
  steps.back().cpu = [&] { return svc.cpuMs(); };
  steps.push_back({"pipe floor", floor.client().roundTripBlock(kRequest, perBlock)});
  interleave(steps, blocks);
  std::printf("getVersion (reply %zu bytes), %d blocks of %d round trips of each, interleaved (us a round trip)\n",
              reply.size(), blocks, perBlock);
  const double scale = 1000.0 / perBlock;
  for (Step &s : steps) {
    for (double &v : s.ms.ms) v *= scale;
    for (double &v : s.cpuMs.ms) v *= scale;
    printSamples(s.name, s.ms, "us");
    if (s.cpu) printSamples("  its service CPU", s.cpuMs, "us");
  }
  printRatio(steps[0], steps[2]);
  printRatio(steps[1], steps[2]);
  Samples own, ownCpu;
  for (size_t i = 0; i < steps[0].ms.size(); i++) {
    own.add(steps[0].ms.ms[i] - steps[1].ms.ms[i]);
    ownCpu.add(steps[0].cpuMs.ms[i] - steps[1].cpuMs.ms[i]);
  }
  std::printf("  the library's part of a getVersion round trip (getVersion - the other, per block): wall %s us,"
              " service CPU %s us\n",
              own.text().c_str(), ownCpu.text().c_str());
  Samples share;
  for (size_t i = 0; i < steps[0].ms.size(); i++)
    share.add((steps[0].ms.ms[i] - steps[1].ms.ms[i]) / (steps[0].ms.ms[i] - steps[2].ms.ms[i]));
  std::printf("  of what getVersion costs over the pipe floor: %s\n", share.text().c_str());
  std::fflush(stdout);
}

std::vector<uint8_t> randomBytes(size_t n) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(42);
  for (auto &b : v) b = uint8_t(rng());
  return v;
}

void encoding(size_t size, int rounds) {
  const std::vector<uint8_t> src = randomBytes(size);
  std::vector<uint8_t> dst(size);
  std::vector<Step> steps;
  steps.push_back({"memcpy", [&] { std::memcpy(dst.data(), src.data(), size); }});
  steps.push_back({"base64Encode", [&] {
                     std::string out = base64Encode(src);
                     if (out.size() != (size + 2) / 3 * 4) std::abort();
                   }});
  interleave(steps, rounds);
  std::printf("%zu bytes (ms; GB/s of input at the median)\n", size);
  for (const Step &s : steps) {
    printSamples(s.name, s.ms);
    std::printf("    %.2f GB/s\n", double(size) / s.ms.median() / 1e6);
  }
  printRatio(steps[1], steps[0]);
}

}  // namespace

int main(int argc, char **argv) {
  if (int rc = bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  platform::keepFreedMemoryForReuse();  // as the service runs
  const int blocks = argc > 1 ? std::atoi(argv[1]) : 61;
  const int perBlock = argc > 2 ? std::atoi(argv[2]) : 200;
  std::printf("cores this process may run on: %u\n", platform::usableCores());
  printLoad();
  roundTrips(blocks, perBlock);
  encoding(1 << 20, 200);
  encoding(16 << 20, 40);
  printLoad();
  return 0;
}
