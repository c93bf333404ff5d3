// The request loop's memory for one large line, in process: the peak of the
// heap while a line is parsed and its envelope read, over the line's own size,
// for lines of a few shapes. Beside each, the former way on the same line: the
// JSON library's own parse of the whole line and a copy of its params. Every
// operator new of the process is counted (by the allocator's usable size), so
// the figures are those of the heap, not of resident pages; the line itself is
// held outside the measured span. Times are medians of interleaved rounds.
// Usage: request_memory_bench [rounds] [MiB per line]
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "bench_stats.h"
#include "core/json.h"
#include "core/request_loop.h"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void *counted(size_t size) {
  void *p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void *p) {
  if (!p) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void *operator new(size_t size) { return counted(size); }
void *operator new[](size_t size) { return counted(size); }
void operator delete(void *p) noexcept { uncounted(p); }
void operator delete[](void *p) noexcept { uncounted(p); }
void operator delete(void *p, size_t) noexcept { uncounted(p); }
void operator delete[](void *p, size_t) noexcept { uncounted(p); }

namespace {

struct Shape {
  const char *name;
  std::string head, unit, tail;
};

std::string lineOf(const Shape &s, size_t bytes) {
  std::string line = s.head;
  line.reserve(bytes + s.head.size() + s.tail.size() + s.unit.size());
  while (line.size() + s.tail.size() < bytes) line += s.unit;
  line += s.tail;
  return line;
}

// The heap's peak above what it held before, over the line's size, and the time.
template <typename Work>
double measure(const std::string &line, Work &&work, double &ms) {
  const size_t before = g_live.load();
  g_peak.store(before);
  const auto start = std::chrono::steady_clock::now();
  work();
  ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return double(g_peak.load() - before) / double(line.size());
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const size_t mib = argc > 2 ? size_t(std::atoi(argv[2])) : 16;
  const Shape shapes[] = {
      {"empty objects in params", R"({"id":1,"method":"getVersion","params":[)", "{},", "{}]}"},
      {"numbers in params", R"({"id":1,"method":"getVersion","params":[)", "7,", "7]}"},
      {"one long string in params", R"({"id":1,"method":"getVersion","params":")", "x", "\"}"},
      {"empty objects in another member", R"({"id":1,"method":"getVersion","p":[)", "{},", "{}]}"},
  };
  printLoad();
  std::printf("%zu MiB lines, %d rounds; heap peak over the line's size, time in ms\n", mib, rounds);
  for (const Shape &s : shapes) {
    const std::string line = lineOf(s, mib << 20);
    double loopPeak = 0, formerPeak = 0;
    Samples loopMs, formerMs;
    for (int r = 0; r < rounds; r++) {
      double ms = 0;
      loopPeak = measure(
          line,
          [&] {
            bool stop = false;
            int id = 0;
            const Reply reply = handleRequestLine({}, line, stop, id);
          },
          ms);
      loopMs.add(ms);
      formerPeak = measure(
          line,
          [&] {
            const json request = json::parse(line, nullptr, true, false);
            auto it = request.find("params");
            const json params = it == request.end() ? json::object() : *it;
          },
          ms);
      formerMs.add(ms);
    }
    std::printf("%-32s loop %6.2fx  %s ms | former %6.2fx  %s ms | time ratio %s\n", s.name, loopPeak,
                loopMs.text("%.0f").c_str(), formerPeak, formerMs.text("%.0f").c_str(),
                loopMs.over(formerMs).text().c_str());
  }
  printLoad();
  return 0;
}
