// Replay start on the replay host: copy the capture over, open it there.
#include <cstdio>
#include <filesystem>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/session_state.h"
#include "platform/paths.h"
#include "sessions/remote_call.h"
#include "sessions/replay_host.h"
#include "sessions/replay_start.h"

namespace {

std::string copyCaptureToHost() {
  std::fprintf(stderr, "[tavrix] Copying capture to remote host: %s\n", g_replayRemoteUrl.c_str());
  std::fflush(stderr);
  // The copy runs under the call lock, with its progress mapped into the first 0.35 of the start.
  rdcstr remotePath = callRemote(g_replayRemoteCallLock, g_replayRemote, [](IRemoteServer *remote) {
    return remote->CopyCaptureToRemote(rdcstr(g_capturePath), remoteCopyProgress);
  });
  // Kept in the global because the open below reads it; an empty path means the copy failed.
  g_replayRemoteCapturePath = rdcToStr(remotePath);
  return g_replayRemoteCapturePath;
}

json remoteResult(bool replay) {
  return {{"replay", replay}, {"replayRemote", true}, {"replayHost", g_replayRemoteUrl}};
}

// From the keep-alive's stop on: every way out lets it run again, except a
// replay that started.
json startOnHost(int id, const ReplayOptions &opts, TryReplayWatchdog &watchdog) {
  // A ping first finds a connection that has gone stale. On failure one reconnect is tried, and
  // only that reconnect's failure ends the start.
  ResultDetails pinged =
      callRemote(g_replayRemoteCallLock, g_replayRemote, [](IRemoteServer *remote) { return remote->Ping(); });
  if (pinged.code != 0) {
    std::fprintf(stderr, "[tavrix] replay host ping before copy failed: %s; reconnecting\n",
                 resultMessage(pinged).c_str());
    std::fflush(stderr);
    if (std::optional<std::string> failed = reconnectReplayRemote())
      return finishRemoteReplayFailure(id, "Replay host connection lost before capture transfer: " + *failed,
                                       watchdog);
  }

  // At most two copies are made: an empty path reconnects and copies once more, and a second empty
  // path ends the start with replay false.
  if (copyCaptureToHost().empty()) {
    std::fprintf(stderr,
                 "[tavrix] CopyCaptureToRemote returned an empty path; reconnecting replay host and retrying once\n");
    std::fflush(stderr);
    if (std::optional<std::string> failed = reconnectReplayRemote())
      return finishRemoteReplayFailure(
          id, "CopyCaptureToRemote returned an empty path and replay host reconnect failed: " + *failed,
          watchdog);
    emitStatusNote("Retrying capture transfer to remote host...");
    if (copyCaptureToHost().empty())
      return finishRemoteReplayFailure(id, "CopyCaptureToRemote returned an empty path.", watchdog);
  }

  std::fprintf(stderr, "[tavrix] Opening capture remotely: %s\n", g_replayRemoteCapturePath.c_str());
  std::fflush(stderr);
  rdcpair<ResultDetails, IReplayController *> opened =
      callRemote(g_replayRemoteCallLock, g_replayRemote, [&](IRemoteServer *remote) {
        return remote->OpenCapture(0xFFFFFFFFu, rdcstr(g_replayRemoteCapturePath), opts, remoteOpenProgress);
      });

  // Stopped before either outcome is logged, as in the local path.
  watchdog.stop();
  const uint32_t code = opened.first.code;
  std::fprintf(stderr, "[tavrix] Remote OpenCapture() returned, code=%d\n", static_cast<int>(code));
  std::fflush(stderr);

  if (code != 0) {
    // No replay started, so the keep-alive may run again; the open's message is passed on as
    // replayError.
    ensureReplayRemoteKeepAlive();
    json result = remoteResult(false);
    result["replayError"] = resultMessage(opened.first);
    return makeResult(id, std::move(result));
  }
  // true marks the replay as running on the host; the keep-alive is left stopped while it is
  // active.
  setReplay(opened.second, true);
  reportTryReplayProgress(1.0f);
  std::fprintf(stderr, "[tavrix] tryReplay succeeded remotely!\n");
  std::fflush(stderr);
  return makeResult(id, remoteResult(true));
}

}  // namespace

json tryReplayRemote(int id, const ReplayOptions &opts, TryReplayWatchdog &watchdog) {
  // A missing local path is refused as an error before the keep-alive is touched, so the
  // keep-alive keeps running.
  if (g_capturePath.empty()) {
    watchdog.stop();
    return makeError(id, -2, "No local capture path is loaded for remote replay.");
  }
  if (!platform::pathExists(g_capturePath)) {
    watchdog.stop();
    return makeError(id, -3, "Local capture path does not exist for remote replay: " + g_capturePath);
  }

  // From here no keep-alive pings run; startOnHost's ways out decide whether it runs again.
  g_replayRemotePingThread.stop();
  try {
    return startOnHost(id, opts, watchdog);
  } catch (...) {
    // A raised failure leaves no replay; the host is watched again, and the
    // watchdog is stopped before the failure reaches the request loop.
    watchdog.stop();
    ensureReplayRemoteKeepAlive();
    throw;
  }
}

json finishRemoteReplayFailure(int id, const std::string &text, TryReplayWatchdog &watchdog) {
  // These failures answer as a result with replay false and the message, not as an error, unlike
  // the missing-path checks.
  watchdog.stop();
  ensureReplayRemoteKeepAlive();
  json result = remoteResult(false);
  result["replayError"] = text;
  return makeResult(id, std::move(result));
}
