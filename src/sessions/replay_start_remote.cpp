// Replay start on the replay host. No host connection can be made yet
// (setReplayHost is not built), so this path is never taken; it comes with the
// replay host sessions.
#include "sessions/replay_start.h"

json tryReplayRemote(int id, const ReplayOptions &, TryReplayWatchdog &watchdog) {
  return finishRemoteReplayFailure(id, "Remote replay is not available in this build.", watchdog);
}
