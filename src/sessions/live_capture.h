// The live capture session's items: the target-control connection, the remote
// server of a remote session with its keep-alive and call lock (every call on
// g_liveRemote goes through callRemote with g_liveRemoteCallLock,
// sessions/remote_call.h), and what was recorded when the session began.
// Request thread only, except the atomic, the call lock and the keep-alive's
// own steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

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
