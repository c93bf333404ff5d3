// Replay-host connections and their keep-alive.
#include "core/session_state.h"
#include "sessions/sessions.h"

void ensureReplayRemoteKeepAlive() {
  // No replay host can be selected yet; nothing to keep alive.
}

void clearReplayRemoteSession() { closeActiveReplay(false); }
