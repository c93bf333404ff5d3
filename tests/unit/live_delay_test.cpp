// The "delay" trigger's conversion of seconds to whole milliseconds.
#include <gtest/gtest.h>

#include <limits>

#include "sessions/live_capture.h"

// The table expects 0.0005 s to give 1 ms and -0.0005 s to give -1 ms, while 0.0004 s gives 0.
TEST(LiveCaptureDelay, RoundsHalvesAwayFromZeroAndSaturates) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    double seconds;
    int32_t ms;
  } cases[] = {
      // clang-format off
      {3.0, 3000},      {0.0004, 0},       {0.0005, 1},        {-0.0005, -1},     {-2.0, -2000},
      {1.2344, 1234},   {2147483.647, kMax}, {2147483.6474, kMax}, {2147483.648, kMax}, {1e12, kMax},
      {-2147483.648, kMin}, {-1e12, kMin}, {std::numeric_limits<double>::infinity(), kMax},
      // clang-format on
      {-std::numeric_limits<double>::infinity(), kMin},
  };
  // Inputs past the int32 range must saturate at kMax or kMin, including 1e12 and both infinities.
  // For example, 2147483.648 s would be 2147483648 ms, one past kMax.
  for (const Case &c : cases) EXPECT_EQ(delayMilliseconds(c.seconds), c.ms) << c.seconds;
}
