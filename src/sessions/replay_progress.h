// Progress and watchdog of a replay start. One start runs at a time, so its
// progress state is file-scope: the library's progress callbacks are plain
// functions. The library may call the adapters on a thread of its own; the
// state they share with the request thread and the watchdog is atomic, and the
// notification goes through the output writer.
#pragma once

#include <cstdint>

#include "core/stoppable_thread.h"

// The throttle: a value goes out unless less than 50 ms passed since the last
// notification and it moved by less than 0.01 (single precision).
bool progressNotifies(int64_t nsSinceLastNotify, float p, float lastNotifyValue);

// What the remote adapters pass on: the copy fills 0 to 0.35, the open 0.35 to 1.
float remoteCopyFraction(float p);
float remoteOpenFraction(float p);

// Sets the progress state up for a new start: nothing reported, the last
// notification "now" with value -1, the watchdog not stopped.
void beginTryReplayProgress();

// The reporter and its adapters (the callbacks handed to the library).
void reportTryReplayProgress(float p);
void localOpenProgress(float p);
void remoteCopyProgress(float p);
void remoteOpenProgress(float p);

// The watchdog thread's body: every 5 seconds while the start runs it writes
// how long it has been running. Its steps are waits of the owning thread.
void tryReplayWatchdog(StoppableThread &self);

// The watchdog of one replay start, running from construction. stop() and the
// destructor set the stop flag and join it; the watchdog looks at the flag only
// between its 5-second steps, so they wait for the current one to end.
// Stopping twice is harmless.
class TryReplayWatchdog {
 public:
  TryReplayWatchdog();
  void stop() { m_thread.stop(); }

 private:
  StoppableThread m_thread;
};
