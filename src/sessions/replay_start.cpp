// Replay start: tryReplay, and its local path.
#include "sessions/replay_start.h"

#include <cstdio>

#include "core/envelope.h"
#include "core/session_state.h"
#include "platform/crash.h"
#include "sessions/replay_crash.h"
#include "sessions/replay_host.h"
#include "sessions/replay_progress.h"
#include "sessions/sessions.h"

json handleTryReplay(int id) {
  if (!g_capFile) return makeError(id, -1, "No capture file loaded. Call openCapture first.");
  // A second call while a replay is active succeeds without opening again.
  if (g_replay) return makeResult(id, {{"replay", true}, {"message", "Replay already active."}});

  std::fprintf(stderr, "[tavrix] tryReplay: attempting %s replay...\n", g_replayRemote ? "remote" : "local");
  std::fflush(stderr);

  ReplayOptions opts;
  // Reset before the watchdog starts, so its first line reads progress 0 of this start, not the
  // last value of an earlier one.
  beginTryReplayProgress();
  TryReplayWatchdog watchdog;
  // Whether a host connection exists decides the path, healthy or not; the remote path may
  // reconnect.
  if (g_replayRemote) return tryReplayRemote(id, opts, watchdog);
  return tryReplayLocal(id, opts, watchdog);
}

json tryReplayLocal(int id, const ReplayOptions &opts, TryReplayWatchdog &watchdog) {
  // Installed before the library opens the capture, so a crash inside OpenCapture is logged and
  // ends the process with kCrashExitCode.
  platform::setUnhandledCrashFilter(tryReplayCrashFilter);

  std::fprintf(stderr, "[tavrix] Calling g_capFile->OpenCapture() ...\n");
  std::fflush(stderr);
  rdcpair<ResultDetails, IReplayController *> started = g_capFile->OpenCapture(opts, localOpenProgress);

  // Stopped as soon as the open returns, before either outcome is logged, so no still-running line
  // follows the result.
  watchdog.stop();
  const uint32_t code = started.first.code;
  std::fprintf(stderr, "[tavrix] OpenCapture() returned, code=%d\n", static_cast<int>(code));
  std::fflush(stderr);

  if (code != 0) {
    std::fprintf(stderr, "[tavrix] tryReplay failed: code=%d\n", static_cast<int>(code));
    std::fflush(stderr);
    return makeResult(id, {{"replay", false}, {"replayError", "OpenCapture failed with code " + std::to_string(code)}});
  }

  // false marks the replay as local.
  setReplay(started.second, false);
  std::fprintf(stderr, "[tavrix] tryReplay succeeded!\n");
  std::fflush(stderr);
  reportTryReplayProgress(1.0f);
  return makeResult(id, {{"replay", true}, {"replayRemote", false}});
}
