// The live capture session: its end, its description, getLiveTarget and
// disconnectLiveTarget, and the pieces launch, attach and trigger share.
#include "sessions/live_capture.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/session_state.h"
#include "platform/paths.h"
#include "sessions/remote_call.h"
#include "sessions/remote_server.h"
#include "sessions/sessions.h"

ITargetControl *g_liveTarget = nullptr;
IRemoteServer *g_liveRemote = nullptr;
std::atomic<bool> g_liveRemoteKeepAlive{false};
// Stopping the thread clears the run flag, so the ping loop ends at its next check before the
// join.
StoppableThread g_liveRemotePingThread([] { g_liveRemoteKeepAlive = false; });
std::mutex g_liveRemoteCallLock;
uint32_t g_liveTargetIdent = 0;
uint32_t g_liveTargetPID = 0;
std::string g_liveTargetName;
std::string g_liveTargetAPI;
std::string g_liveTargetUrl;
bool g_liveTargetLocal = true;

void clearLiveTargetSession() {
  // Target control is shut down first. Then the keep-alive is stopped and joined, and only after
  // that is the remote connection closed.
  if (g_liveTarget) {
    g_liveTarget->Shutdown();
    g_liveTarget = nullptr;
  }
  g_liveRemotePingThread.stop();
  if (g_liveRemote) {
    // ShutdownConnection runs under the call lock, so it cannot overlap a call that holds the
    // lock.
    callRemote(g_liveRemoteCallLock, g_liveRemote, [](IRemoteServer *remote) { remote->ShutdownConnection(); });
    g_liveRemote = nullptr;
  }
  g_liveTargetUrl.clear();
  g_liveTargetName.clear();
  g_liveTargetAPI.clear();
  g_liveTargetPID = 0;
  g_liveTargetIdent = 0;
  // Resets to the local default, so a cleared session reads as local with no url.
  g_liveTargetLocal = true;
}

void LiveAttempt::cleanup() {
  // Both pointers are taken out before any shutdown, so a second call to cleanup finds nothing to
  // release.
  ITargetControl *t = std::exchange(target, nullptr);
  IRemoteServer *r = std::exchange(remote, nullptr);
  if (t) t->Shutdown();
  if (r) callRemote(g_liveRemoteCallLock, r, [](IRemoteServer *remote) { remote->ShutdownConnection(); });
}

LiveAttempt::~LiveAttempt() {
  // Reached with a failure already on its way out: a second one raised here
  // would end the process, and the first is the one the client is told.
  try {
    cleanup();
  } catch (...) {
  }
}

json currentLiveTargetJson() {
  // Values the target reports win. An empty name or API, or a PID of 0, falls back to what was
  // recorded when the session began.
  if (!g_liveTarget) return nullptr;
  std::string name = rdcToStr(g_liveTarget->GetTarget());
  std::string api = rdcToStr(g_liveTarget->GetAPI());
  uint32_t pid = g_liveTarget->GetPID();
  if (name.empty()) name = g_liveTargetName;
  if (api.empty()) api = g_liveTargetAPI;
  if (pid == 0) pid = g_liveTargetPID;

  json target = {{"target", name}, {"local", g_liveTargetLocal}, {"pid", pid}, {"ident", g_liveTargetIdent}};
  // api and url are omitted when empty, so a local session has no url key.
  if (!api.empty()) target["api"] = api;
  if (!g_liveTargetUrl.empty()) target["url"] = g_liveTargetUrl;
  return target;
}

json getLiveTargetBranch(int id) { return makeResult(id, currentLiveTargetJson()); }

json handleDisconnectLiveTarget(int id) {
  clearLiveTargetSession();
  return makeResult(id, {{"disconnected", true}});
}

ITargetControl *waitForTargetControl(const std::string &url, uint32_t ident) {
  if (!g_dll.RENDERDOC_CreateTargetControl) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Each try is forced. With 200 ms pauses, the 15-second window allows about 75 tries before null
  // is returned.
  while (std::chrono::steady_clock::now() < deadline) {
    if (ITargetControl *target = g_dll.RENDERDOC_CreateTargetControl(url, ident, kLiveClientName, true))
      return target;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return nullptr;
}

std::optional<std::string> ensureParentDirectory(const std::string &path) {
  if (path.empty()) return std::nullopt;
  if (platform::namesNoFile(path))  // the library would be handed another path than the one asked for
    return std::make_error_code(std::errc::invalid_argument).message();
  // Only the error's message is returned; an error code of zero means nothing needed making.
  if (const std::error_code ec = platform::makeParentFolders(path)) return ec.message();
  return std::nullopt;
}

int32_t delayMilliseconds(double seconds) {
  // For example, 1.2345 s gives 1234.5 ms, which rounds away from zero to 1235. NaN gives 0, and
  // 3e6 s saturates at the largest int32_t.
  const double ms = seconds * 1000.0;
  if (std::isnan(ms)) return 0;
  if (ms >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (ms <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::lround(ms));
}

void startLiveKeepAlive() {
  // No health flag and no url are passed, so a failed ping only logs and clears the run flag. A
  // local session's null connection starts nothing.
  startRemoteKeepAlive(g_liveRemote, g_liveRemoteKeepAlive, g_liveRemotePingThread, g_liveRemoteCallLock,
                       "live target", nullptr, nullptr);
}
