// The live capture session.
#include "sessions/live_capture.h"

#include "sessions/sessions.h"

ITargetControl *g_liveTarget = nullptr;
IRemoteServer *g_liveRemote = nullptr;
std::atomic<bool> g_liveRemoteKeepAlive{false};
StoppableThread g_liveRemotePingThread([] { g_liveRemoteKeepAlive = false; });
std::mutex g_liveRemoteCallLock;
uint32_t g_liveTargetIdent = 0;
uint32_t g_liveTargetPID = 0;
std::string g_liveTargetName;
std::string g_liveTargetAPI;
std::string g_liveTargetUrl;
bool g_liveTargetLocal = true;

void clearLiveTargetSession() {
  // No live target can be connected yet.
}
