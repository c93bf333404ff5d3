// Checks the tryReplayProgress notifications of one replay start against the
// service's throttle at the times the stand-in logged its progress calls. A
// value goes out unless less than 50 ms passed since the last one sent and it
// moved by less than 0.01; the final 1 follows the start's return unless a value
// within 0.01 of 1 went out less than 50 ms before. The stand-in's times bracket
// the moment the service reads its clock, so each value must go out, must not,
// or may do either, and the check holds on a machine of any speed.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "service_client.h"

namespace tavrix_test {

// values: what the service reports for each logged progress call, in order.
inline ::testing::AssertionResult progressFollowsThrottle(const std::vector<json> &notes,
                                                          const std::vector<float> &values, const LibraryDir &lib,
                                                          bool finalOne) {
  constexpr int64_t kThrottleNs = 50'000'000;
  struct Call {
    int64_t before, after;
  };
  std::vector<Call> calls;
  int64_t returned = 0;
  for (const std::string &line : lib.progressLog()) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "progress") {
      Call c{};
      in >> c.before >> c.after;
      calls.push_back(c);
    } else if (kind == "return") {
      in >> returned;
    }
  }
  if (calls.size() != values.size())
    return ::testing::AssertionFailure() << calls.size() << " progress calls logged, " << values.size() << " expected";

  std::vector<float> sent;
  for (const json &n : notes) {
    if (n.value("method", "") != "tryReplayProgress") continue;
    sent.push_back(n["params"]["progress"].get<float>());
  }
  size_t next = 0;
  float lastValue = -1.0f;  // the first value always moves enough
  Call last{INT64_MIN / 2, INT64_MIN / 2};
  auto step = [&](float v, int64_t earliest, int64_t latest, bool knownLatest, const char *what) {
    const bool moved = !(std::fabs(v - lastValue) < 0.01f);
    const bool mustSend = moved || earliest - last.after >= kThrottleNs;
    const bool mustHold = !moved && knownLatest && latest - last.before < kThrottleNs;
    const bool matches = next < sent.size() && double(sent[next]) == double(v);
    if (mustSend && !matches)
      return ::testing::AssertionFailure() << what << " " << v << " must go out, notification " << next << " is "
                                           << (next < sent.size() ? std::to_string(sent[next]) : "missing");
    if (matches && !mustHold) {
      next++;
      lastValue = v;
      last = {earliest, latest};
    }
    return ::testing::AssertionSuccess();
  };
  for (size_t i = 0; i < calls.size(); i++)
    if (auto r = step(values[i], calls[i].before, calls[i].after, true, "progress"); !r) return r;
  if (finalOne)
    if (auto r = step(1.0f, returned, 0, false, "final"); !r) return r;
  if (next != sent.size())
    return ::testing::AssertionFailure() << "notification " << next << " (" << sent[next] << ") is not allowed";
  return ::testing::AssertionSuccess();
}

}  // namespace tavrix_test
