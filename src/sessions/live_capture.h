// What the live capture files share: the session's description, the target-control
// wait and the folders made for captures. Request thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"
#include "replay/remote.h"

// The name the service gives itself to capture targets.
inline constexpr char kLiveClientName[] = "tavrix";

// The live session as the client sees it; null without a session.
json currentLiveTargetJson();

// A forced target-control connection, retried every 200 ms for up to 15 seconds;
// null when none came (or the entry point is missing).
ITargetControl *waitForTargetControl(const std::string &url, uint32_t ident);

// Makes the folder a file at path will go to, with its missing ancestors. An
// empty path, or one without a folder, needs nothing.
bool ensureParentDirectory(const std::string &path, std::string &error);

// A delay in seconds as whole milliseconds, halves away from zero, saturated at
// the limits of a signed 32-bit count.
int32_t delayMilliseconds(double seconds);

// TEMP until the shared helpers land.
#include <mutex>
#include "core/session_state.h"
template <class F>
auto callOnLiveRemote(IRemoteServer *server, F &&f) {
  std::lock_guard<std::mutex> lock(g_liveRemoteCallLock);
  return f(*server);
}
void startLiveKeepAlive();
bool connectRemoteServer(const std::string &url, IRemoteServer **out, std::string &error);
