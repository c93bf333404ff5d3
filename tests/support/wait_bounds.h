// The bounds of the tests' waits.
#pragma once

#include <chrono>

namespace tavrix_test {

using namespace std::chrono_literals;

// The bound of a wait for a line or a state. Waits end as soon as it comes, so
// the bound is generous: a sanitized build on two busy cores is many times
// slower than a plain one on an idle machine. A wait of kWait or more counts
// only the time the service makes no progress: while it takes processor time,
// waits runnable for a busy core, writes to its standard output or, under
// wine, its wine server works, the wait goes on (up to kWaitCap in all),
// so a multi-megabyte request on busy cores is no failure. Shorter bounds (a
// line that must not come) are plain time.
constexpr auto kWait = std::chrono::seconds(60);
constexpr auto kWaitCap = std::chrono::seconds(600);

}  // namespace tavrix_test
