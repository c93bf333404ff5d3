// Interleaved repetitions, medians and spread: how every benchmark here times
// ways of doing the same work side by side. One repetition of each step per
// round, so that a slow moment of the machine falls on all of them; each step
// is reported as its median with the 10th and 90th percentiles (never a mean,
// which a few slow rounds on a busy machine would drag), and a ratio of two
// steps as the median and spread of its per-round values.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct Samples {
  std::vector<double> ms;

  void add(double v) { ms.push_back(v); }
  size_t size() const { return ms.size(); }
  double quantile(double q) const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    if (s.empty()) return 0;
    const double at = q * double(s.size() - 1);
    const size_t lo = size_t(at);
    const size_t hi = std::min(lo + 1, s.size() - 1);
    return s[lo] + (s[hi] - s[lo]) * (at - double(lo));
  }
  double median() const { return quantile(0.5); }
  // "median [p10 .. p90]"
  std::string text(const char *format = "%.2f") const {
    char f[64], buf[128];
    std::snprintf(f, sizeof f, "%s [%s .. %s]", format, format, format);
    std::snprintf(buf, sizeof buf, f, median(), quantile(0.1), quantile(0.9));
    return buf;
  }
  // The per-round ratios of this to other.
  Samples over(const Samples &other) const {
    Samples r;
    for (size_t i = 0; i < ms.size() && i < other.ms.size(); i++) r.add(ms[i] / other.ms[i]);
    return r;
  }
};

inline double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class F>
double timeMs(F &&f) {
  const double t0 = nowMs();
  f();
  return nowMs() - t0;
}

// One way of doing the work. With cpu, also the CPU milliseconds it reads off
// before and after each run (outside the timed part), such as a child's.
struct Step {
  std::string name;
  std::function<void()> run;
  std::function<double()> cpu;
  Samples ms, cpuMs;
};

// Runs each step once per round, after one round of warm-up that is not kept.
inline void interleave(std::vector<Step> &steps, int rounds) {
  for (int r = -1; r < rounds; r++) {
    for (Step &s : steps) {
      const double c0 = s.cpu ? s.cpu() : 0;
      const double ms = timeMs(s.run);
      const double c1 = s.cpu ? s.cpu() : 0;
      if (r < 0) continue;
      s.ms.add(ms);
      if (s.cpu) s.cpuMs.add(c1 - c0);
    }
  }
}

inline void printSamples(const std::string &name, const Samples &s, const char *unit = "ms") {
  std::printf("  %-44s median %9.3f %s   p10 %9.3f   p90 %9.3f   (%zu rounds)\n", name.c_str(), s.median(), unit,
              s.quantile(0.1), s.quantile(0.9), s.size());
}

inline void printStep(const Step &s) {
  printSamples(s.name, s.ms);
  if (s.cpu) printSamples(s.name + ", its CPU", s.cpuMs);
}

// The per-round ratio a / b: median, p10 and p90; with the goal when there is
// one, met when the median is within it. Returns the median.
inline double printRatio(const std::string &a, const Samples &as, const std::string &b, const Samples &bs,
                         double goal = 0) {
  const Samples r = as.over(bs);
  std::printf("  %s / %s: median %.2fx (p10 %.2fx, p90 %.2fx)", a.c_str(), b.c_str(), r.median(), r.quantile(0.1),
              r.quantile(0.9));
  if (goal > 0) std::printf("   goal %.2fx: %s", goal, r.median() <= goal ? "met" : "NOT met");
  std::printf("\n");
  return r.median();
}
inline double printRatio(const Step &a, const Step &b, double goal = 0) {
  return printRatio(a.name, a.ms, b.name, b.ms, goal);
}

// The machine's load, to be read beside every figure.
inline void printLoad() {
  double load[3] = {0, 0, 0};
  if (FILE *f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = -1;
    std::fclose(f);
  }
  std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}
