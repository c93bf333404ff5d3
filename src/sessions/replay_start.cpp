// Replay start: tryReplay on the local machine.
#include <cstdio>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/session_state.h"
#include "sessions/sessions.h"

json handleTryReplay(int id) {
  if (!g_capFile) return makeError(id, -1, "No capture file loaded. Call openCapture first.");
  if (g_replay) return makeResult(id, {{"replay", true}, {"message", "Replay already active."}});

  std::fprintf(stderr, "[tavrix] tryReplay: attempting %s replay...\n", g_replayRemote ? "remote" : "local");
  std::fflush(stderr);

  ReplayOptions opts;
  std::fprintf(stderr, "[tavrix] Calling g_capFile->OpenCapture() ...\n");
  std::fflush(stderr);
  rdcpair<ResultDetails, IReplayController *> started = g_capFile->OpenCapture(opts, nullptr);
  int code = static_cast<int>(started.first.code);
  std::fprintf(stderr, "[tavrix] OpenCapture() returned, code=%d\n", code);
  std::fflush(stderr);
  if (code != 0) {
    std::fprintf(stderr, "[tavrix] tryReplay failed: code=%d\n", code);
    std::fflush(stderr);
    return makeResult(id, {{"replay", false}, {"replayError", "OpenCapture failed with code " + std::to_string(code)}});
  }
  g_replayIsRemote = false;
  g_currentEventId = kNoEvent;
  g_replay = started.second;
  std::fprintf(stderr, "[tavrix] tryReplay succeeded!\n");
  std::fflush(stderr);
  return makeResult(id, {{"replay", true}, {"replayRemote", false}});
}
