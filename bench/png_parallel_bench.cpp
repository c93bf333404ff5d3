// encodePNGToMemory of large photo-like images (strips on every core) next to
// the single-core encoder, interleaved in one run. Prints per size the median
// time of each with its 10th to 90th percentile, the median of the per-round
// speed-ups and the output sizes; then the CPU time of all the process's
// threads per encoding, whose ratio bounds the speed-up the cores can give
// (it does not depend on how busy the machine is).
//   build/bench/png_parallel_bench [rounds]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_images.h"
#include "bench_stats.h"
#include "imaging/image_encoding_detail.h"
#include "imaging/imaging_workers.h"
#include "platform/memory.h"

namespace {

// CPU time of every thread of this process so far.
double processCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char **argv) {
  platform::keepFreedMemoryForReuse();  // as the service runs
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  printLoad();
  std::printf("cores: %u, rounds: %d (median [p10 .. p90] ms)\n", std::thread::hardware_concurrency(), rounds);
  for (uint32_t size : {2048u, 4096u}) {
    const std::vector<uint8_t> px = benchImage(1, size, size);
    std::vector<uint8_t> one, all;
    imagingWorkers();  // threads started before timing, as after a first preview
    Samples single, strips, speedup, singleCpu, stripsCpu;
    for (int r = 0; r < rounds + 1; r++) {
      const double c0 = processCpuMs();
      const double a = timeMs([&] { encodePNGOnOneCore(px, size, size, one); });
      const double c1 = processCpuMs();
      const double b = timeMs([&] { encodePNGToMemory(px, size, size, all); });
      const double c2 = processCpuMs();
      if (r == 0) continue;  // warm-up
      single.add(a);
      strips.add(b);
      speedup.add(a / b);
      singleCpu.add(c1 - c0);
      stripsCpu.add(c2 - c1);
    }
    std::printf("%ux%u  one core %s  all cores %s  speed-up %.2fx [%.2f .. %.2f]  bytes %zu -> %zu (%+.2f%%)\n", size,
                size, single.text().c_str(), strips.text().c_str(), speedup.median(), speedup.quantile(0.1),
                speedup.quantile(0.9), one.size(), all.size(), 100.0 * (double(all.size()) / double(one.size()) - 1));
    std::printf("           CPU time: one core %s  all cores %s  (all cores / one core %.2f)\n",
                singleCpu.text().c_str(), stripsCpu.text().c_str(), stripsCpu.median() / singleCpu.median());
  }
  printLoad();
  return 0;
}
