// The live capture session's items: the target-control connection, the remote
// server of a remote session with its keep-alive and call lock (every call on
// g_liveRemote goes through callRemote with g_liveRemoteCallLock,
// sessions/remote_call.h), and what was recorded when the session began.
// Request thread only, except the atomic, the call lock and the keep-alive's
// own steps. Below them, what launch, attach and trigger share.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/stoppable_thread.h"
#include "replay/remote.h"

extern ITargetControl *g_liveTarget;
extern IRemoteServer *g_liveRemote;
extern std::atomic<bool> g_liveRemoteKeepAlive;  // run flag of the keep-alive
// The keep-alive's thread; stopping it clears g_liveRemoteKeepAlive and joins.
extern StoppableThread g_liveRemotePingThread;
extern std::mutex g_liveRemoteCallLock;
extern uint32_t g_liveTargetIdent;
extern uint32_t g_liveTargetPID;
extern std::string g_liveTargetName;
extern std::string g_liveTargetAPI;
extern std::string g_liveTargetUrl;  // empty: local
extern bool g_liveTargetLocal;

// The name the service gives itself to capture targets.
inline constexpr char kLiveClientName[] = "tavrix";

// The connections an operation opened and has not handed on: every way out
// releases them (Shutdown, then ShutdownConnection), a raised library call
// included. A commit takes them over one by one, so that a failure raised while
// committing never releases what the session already holds.
struct LiveAttempt {
  ITargetControl *target = nullptr;
  IRemoteServer *remote = nullptr;

  LiveAttempt() = default;
  ~LiveAttempt();
  LiveAttempt(const LiveAttempt &) = delete;
  LiveAttempt &operator=(const LiveAttempt &) = delete;
  void cleanup();
};

// The live session as the client sees it; null without a session.
json currentLiveTargetJson();

// A forced target-control connection, retried every 200 ms for up to 15 seconds;
// null when none came (or the entry point is missing).
ITargetControl *waitForTargetControl(const std::string &url, uint32_t ident);

// Makes the folder a file at path will go to, with its missing ancestors. An
// empty path, or one without a folder, needs nothing. A failure's message
// only: each caller answers with a code and words of its own.
std::optional<std::string> ensureParentDirectory(const std::string &path);

// A delay in seconds as whole milliseconds, halves away from zero, saturated at
// the limits of a signed 32-bit count.
int32_t delayMilliseconds(double seconds);

// Starts the keep-alive of g_liveRemote; nothing for a local session.
void startLiveKeepAlive();
