// The replay host's session items. The connection and its url belong to the
// replay host session, the capture copy's path to the remote replay start; the
// keep-alive thread pings the connection once a second while its run flag is
// set, and every call on the connection goes through callRemote with
// g_replayRemoteCallLock (sessions/remote_call.h). Request thread only, except
// the atomics, the call lock and the keep-alive's own steps. Below them, what
// the room's other files do with the connection.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/stoppable_thread.h"
#include "replay/remote.h"

extern IRemoteServer *g_replayRemote;
extern std::string g_replayRemoteUrl;
extern std::string g_replayRemoteCapturePath;
extern std::atomic<bool> g_replayRemoteHealthy;
extern std::atomic<bool> g_replayRemoteKeepAlive;  // run flag of the keep-alive
// The keep-alive's thread; stopping it clears g_replayRemoteKeepAlive and joins.
extern StoppableThread g_replayRemotePingThread;
extern std::mutex g_replayRemoteCallLock;

// Closes a replay running on the replay host: the keep-alive stopped and joined
// first, then CloseCapture on the connection (which must be there) under the
// call lock. The caller forgets the replay.
void closeRemoteReplay(IReplayController *replay);

// Starts the keep-alive again when a healthy connection is there, no replay is
// active and it is not running.
void ensureReplayRemoteKeepAlive();
// Drops the replay-host connection and connects anew to the selected url; the
// keep-alive is left stopped. A failure's message only: its callers word it.
std::optional<std::string> reconnectReplayRemote();
