// The progress throttle and the remote adapters' mappings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sessions/replay_progress.h"

TEST(ProgressThrottle, SendsWhenTimeHasPassedOrTheValueMoved) {
  constexpr int64_t ms = 1'000'000;
  struct Case {
    int64_t since;
    float p;
    float last;
    bool sent;
  } cases[] = {
      // clang-format off
      {0, 0.0f, -1.0f, true},                // the first value of a start always goes out
      {0, 0.5f, 0.5f, false},                // a repeat right away
      {10 * ms, 0.5078125f, 0.5f, false},    // a small step inside 50 ms
      {10 * ms, 0.4921875f, 0.5f, false},    // a small step back
      {10 * ms, 0.515625f, 0.5f, true},      // a step of 0.01 or more
      {10 * ms, 0.484375f, 0.5f, true},      // the same, downwards
      {49'999'999, 0.5f, 0.5f, false},       // still inside the window
      {50'000'000, 0.5f, 0.5f, true},        // 50 ms have passed
      {-5 * ms, 0.5f, 0.5f, false},          // another thread notified since the clock was read
      {1 * ms, 1.0f, 0.995f, false},         // the final 1 right after a value near 1
      {1 * ms, 1.0f, 0.99f, false},          // 1 - 0.99 falls just below 0.01 in single precision
      {1 * ms, 1.0f, 0.98f, true},
      {60 * ms, 1.0f, 0.995f, true},         // the final 1 once the window has passed
      // clang-format on
      {1 * ms, 1.0f, 0.5f, true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(progressNotifies(c.since, c.p, c.last), c.sent)
        << "since=" << c.since << " p=" << c.p << " last=" << c.last;
}

TEST(ProgressThrottle, RemoteFractionsAreClamped) {
  struct Case {
    float p;
    float copy;
    float open;
  } cases[] = {
      {0.0f, 0.0f, 0.35f},
      {0.5f, 0.35f * 0.5f, 0.35f + 0.65f * 0.5f},
      {1.0f, 0.35f, 1.0f},
      {-2.0f, 0.0f, 0.35f},
      {5.0f, 1.0f, 1.0f},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(remoteCopyFraction(c.p), c.copy) << c.p;
    EXPECT_EQ(remoteOpenFraction(c.p), c.open) << c.p;
  }
  // Single precision throughout: 0.35 is widened as the float it is.
  EXPECT_EQ(static_cast<double>(remoteCopyFraction(1.0f)), 0.3499999940395355);
  EXPECT_TRUE(std::isnan(remoteOpenFraction(std::numeric_limits<float>::quiet_NaN())));
}
