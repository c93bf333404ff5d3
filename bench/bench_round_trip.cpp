// The round trip of a trivial request (getVersion) through the real process,
// next to the pipe floor: a trivial child answering each line with the same
// reply bytes, read by the same lean client. The two alternate request by
// request, each round trip timed on its own. Then base64Encode next to memcpy
// of the same bytes, interleaved. Medians with their 10th to 90th percentiles.
// Usage: bench_round_trip [round trips]
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "core/convert.h"
#include "lean_client.h"
#include "platform/memory.h"

namespace {

const std::string kRequest = R"({"id":7,"method":"getVersion"})";

void roundTrips(int count) {
  tavrix_test::LibraryDir lib("full", {{"trace", nullptr}});
  bench::Service svc;
  svc.result("init", {{"renderdocPath", lib.str()}});
  const std::string reply(svc.client().roundTrip(kRequest));
  bench::PipeFloor floor(reply);
  std::vector<Step> steps;
  steps.push_back({"service getVersion round trip", [&] { svc.client().roundTrip(kRequest); }});
  // The service's CPU, every thread, read off before and after each of its round trips.
  steps.back().cpu = [&] { return svc.cpuMs(); };
  steps.push_back({"pipe floor round trip", [&] { floor.client().roundTrip(kRequest); }});
  interleave(steps, count);
  std::printf("getVersion (reply %zu bytes), %d round trips of each, alternating (us)\n", reply.size(), count);
  for (Step &s : steps) {
    for (double &v : s.ms.ms) v *= 1000;
    for (double &v : s.cpuMs.ms) v *= 1000;
    printSamples(s.name, s.ms, "us");
    if (s.cpu) printSamples("service CPU", s.cpuMs, "us");
  }
  printRatio(steps[0], steps[1]);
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
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  printLoad();
  roundTrips(count);
  encoding(1 << 20, 200);
  encoding(16 << 20, 40);
  printLoad();
  return 0;
}
