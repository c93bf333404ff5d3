// Medians and spread of interleaved repetitions, for the benchmarks that time
// two ways of doing the same work side by side in one run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

struct Samples {
  std::vector<double> ms;

  void add(double v) { ms.push_back(v); }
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
  std::string text() const {
    char buf[96];
    std::snprintf(buf, sizeof(buf), "%.2f [%.2f .. %.2f]", median(), quantile(0.1), quantile(0.9));
    return buf;
  }
};

template <class F>
double timeMs(F &&f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
