// Replay-host connections and their keep-alive.
#include "sessions/replay_host.h"

#include "core/session_state.h"
#include "sessions/sessions.h"

IRemoteServer *g_replayRemote = nullptr;
std::string g_replayRemoteUrl;
std::string g_replayRemoteCapturePath;
std::atomic<bool> g_replayRemoteHealthy{false};
std::atomic<bool> g_replayRemoteKeepAlive{false};
StoppableThread g_replayRemotePingThread([] { g_replayRemoteKeepAlive = false; });
std::mutex g_replayRemoteCallLock;

void ensureReplayRemoteKeepAlive() {
  // No replay host can be selected yet; nothing to keep alive.
}

void clearReplayRemoteSession() { closeActiveReplay(false); }
