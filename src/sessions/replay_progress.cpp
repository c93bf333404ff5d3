/*
 * Reports how far a replay start has come, throttled, as standard-error lines and
 * tryReplayProgress notifications, while a watchdog thread logs every five seconds that the start
 * is still running. beginTryReplayProgress resets the shared state before each start. The
 * library's callbacks reach reportTryReplayProgress, directly for a local open or scaled for the
 * remote copy and open. The watchdog reads the last reported value, and its stop callback sets the
 * flag it checks around each wait.
 */
#include "sessions/replay_progress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/envelope.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kThrottleNs = 50'000'000;
constexpr float kThrottleStep = 0.01f;
constexpr auto kWatchdogStep = std::chrono::seconds(5);

struct TryReplayProgressState {
  std::atomic<float> lastProgress{0.0f};
  std::atomic<int64_t> lastNotifyTime{0};  // monotonic clock, nanoseconds
  // -1 lies at least 1 away from any progress between 0 and 1, so the first report of a start
  // always notifies.
  std::atomic<float> lastNotifyValue{-1.0f};
  std::atomic<bool> watchdogDone{false};
};

TryReplayProgressState s_progress;

int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

bool progressNotifies(int64_t nsSinceLastNotify, float p, float lastNotifyValue) {
  // Example: 30 ms after a notification of 0.5, a value of 0.504 is dropped while 0.52 goes out;
  // once 50 ms have passed, any value goes out.
  return !(nsSinceLastNotify < kThrottleNs && std::fabs(p - lastNotifyValue) < kThrottleStep);
}

float remoteCopyFraction(float p) { return std::clamp(0.35f * p, 0.0f, 1.0f); }

float remoteOpenFraction(float p) { return std::clamp(0.35f + 0.65f * p, 0.35f, 1.0f); }

void beginTryReplayProgress() {
  s_progress.lastProgress.store(0.0f);
  s_progress.lastNotifyTime.store(monotonicNs());
  s_progress.lastNotifyValue.store(-1.0f);
  s_progress.watchdogDone.store(false);
}

void reportTryReplayProgress(float p) {
  // Stored before the throttle, so the watchdog's line shows the latest value even when no
  // notification went out.
  s_progress.lastProgress.store(p);
  int64_t now = monotonicNs();
  if (!progressNotifies(now - s_progress.lastNotifyTime.load(), p, s_progress.lastNotifyValue.load()))
    return;
  s_progress.lastNotifyTime.store(now);
  s_progress.lastNotifyValue.store(p);
  std::fprintf(stderr, "[tavrix] OpenCapture progress: %.3f\n", static_cast<double>(p));
  std::fflush(stderr);
  writeJsonLine({{"method", "tryReplayProgress"}, {"params", {{"progress", static_cast<double>(p)}}}});
}

void localOpenProgress(float p) { reportTryReplayProgress(p); }

void remoteCopyProgress(float p) { reportTryReplayProgress(remoteCopyFraction(p)); }

void remoteOpenProgress(float p) { reportTryReplayProgress(remoteOpenFraction(p)); }

void tryReplayWatchdog(StoppableThread &self) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (s_progress.watchdogDone.load()) return;
    self.waitStep(kWatchdogStep);
    if (s_progress.watchdogDone.load()) return;
    long long elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    std::fprintf(stderr, "[tavrix] OpenCapture still running: elapsed=%llds, lastProgress=%.3f\n", elapsed,
                 static_cast<double>(s_progress.lastProgress.load()));
    std::fflush(stderr);
  }
}

TryReplayWatchdog::TryReplayWatchdog() : m_thread([] { s_progress.watchdogDone.store(true); }) {
  m_thread.start([this] { tryReplayWatchdog(m_thread); });
}
