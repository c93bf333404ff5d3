// The two paths of a replay start, behind handleTryReplay. The handler checks
// the preconditions, writes the attempt line, sets the progress state up and
// starts the watchdog; each path stops the watchdog on every way it ends and
// builds the reply. A failure raised inside a path leaves the watchdog to its
// destructor, which stops it before the failure reaches the request loop.
#pragma once

#include <string>

#include "core/json.h"
#include "replay/replay_types.h"
#include "sessions/replay_progress.h"

// On the local machine, through the open capture file. Installs the crash handler.
json tryReplayLocal(int id, const ReplayOptions &opts, TryReplayWatchdog &watchdog);

// On the replay host (taken whenever a host connection exists). Calls on the
// connection hold g_replayRemoteCallLock; progress goes through
// remoteCopyProgress and remoteOpenProgress.
json tryReplayRemote(int id, const ReplayOptions &opts, TryReplayWatchdog &watchdog);

// The common end of a remote start that failed before the capture was opened on
// the host: stops the watchdog, lets the keep-alive run again, answers replay false.
json finishRemoteReplayFailure(int id, const std::string &text, TryReplayWatchdog &watchdog);
