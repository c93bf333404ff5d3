// The capture file of the session and the one way a replay ends.
#include <cstdio>

#include "core/convert.h"
#include "core/directory_text.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "imaging/render_outputs.h"
#include "inspect/inspect.h"
#include "platform/paths.h"
#include "sessions/replay_close.h"
#include "sessions/replay_host.h"
#include "sessions/sessions.h"
#include "shaders/replacements.h"

// Cached outputs and the current event are dropped even when no replay is open. Shader
// replacements are removed before the replay itself is closed.
void closeActiveReplay(bool restartKeepAlive) {
  dropCachedOutputs();
  forgetCurrentEvent();
  if (g_replay) {
    removeShaderReplacements();
    // The replay is closed through closeRemoteReplay only when the remote flag and g_replayRemote
    // are both set. Any other replay is shut down in-process.
    if (g_replayIsRemote && g_replayRemote)
      closeRemoteReplay(g_replay);
    else
      g_replay->Shutdown();
    dropReplayIndexes();
  }
  forgetReplay();
  // closeCaptureBranch and handleOpenCapture both pass true, so the replay host's keep-alive is
  // started again after their close.
  if (restartKeepAlive) ensureReplayRemoteKeepAlive();
}

void closeOpenCaptureFile() {
  if (g_capFile) g_capFile->Shutdown();
  forgetCaptureFile();
  // The remote capture path is cleared along with the file, so it never outlives the capture it
  // named.
  g_replayRemoteCapturePath.clear();
}

json handleOpenCapture(int id, const json &params) {
  std::string path = params::getString(params, "path");
  if (path.empty()) return makeError(id, -2, "path is required");

  // The replay is closed before the capture file it came from, and both are closed before the path
  // checks. A rejected path therefore still leaves nothing open.
  closeActiveReplay(true);
  closeOpenCaptureFile();
  // A FIFO, a device or a folder would hold the library's read for ever.
  if (platform::namesNoFile(path) || platform::namesOtherThanFile(path))
    return makeError(id, -4, "OpenFile failed: " + resultMessage(noSuchFileResult(path)));

  ICaptureFile *file = g_dll.RENDERDOC_OpenCaptureFile();
  if (!file) return makeError(id, -3, "RENDERDOC_OpenCaptureFile returned null");
  // The file is recorded before OpenFile so that g_capFile can be used. On a failed open, it is
  // shut down and forgotten again before the error is returned.
  setCaptureFile(file, path);

  std::fprintf(stderr, "[tavrix] openCapture cwd before OpenFile: %s\n",
               currentWorkingDirectoryString().c_str());
  std::fprintf(stderr, "[tavrix] OpenFile: %s\n", path.c_str());
  ResultDetails opened = g_capFile->OpenFile(rdcstr(path), rdcstr(""), nullptr);
  std::fprintf(stderr, "[tavrix] OpenFile result: %d\n", static_cast<int>(opened.code));
  if (opened.code != 0) {
    g_capFile->Shutdown();
    forgetCaptureFile();
    return makeError(id, -4, "OpenFile failed: " + resultMessage(opened));
  }

  std::fprintf(stderr, "[tavrix] Checking LocalReplaySupport...\n");
  ReplaySupport support = g_capFile->LocalReplaySupport();
  std::fprintf(stderr, "[tavrix] LocalReplaySupport: %d\n", static_cast<int>(support));

  // supportedLocally only chooses the log line below. Replay is never started here, which is why
  // the result always carries replay false.
  const bool supportedLocally = support != ReplaySupport::Unsupported && support != ReplaySupport::SuggestRemote;
  if (!g_replayRemote && supportedLocally)
    std::fprintf(stderr, "[tavrix] LocalReplaySupport==Supported; deferring OpenCapture to explicit tryReplay.\n");

  json result = {{"path", path}, {"driver", rdcToStr(g_capFile->DriverName())}, {"replay", false}};
  // With a remote host configured, canTryReplay is true for every support level, Unsupported
  // included; only the message changes.
  if (g_replayRemote) {
    const std::string &url = g_replayRemoteUrl;
    result["replayRemote"] = true;
    result["replayHost"] = url;
    result["canTryReplay"] = true;
    if (support == ReplaySupport::SuggestRemote) {
      result["suggestRemote"] = true;
      result["replayMessage"] = "Capture will be replayed remotely on " + url + ".";
    } else if (support == ReplaySupport::Unsupported) {
      result["replayMessage"] =
          "Local replay is unsupported for this capture, but remote replay is configured on " + url + ".";
    } else {
      result["replayMessage"] = "Capture is ready for remote replay on " + url + ".";
    }
  } else if (support == ReplaySupport::Unsupported) {
    result["replayError"] = "Replay completely unsupported for this capture.";
  } else if (support == ReplaySupport::SuggestRemote) {
    result["suggestRemote"] = true;
    result["canTryReplay"] = true;
    result["replayMessage"] =
        "This capture was made on a different OS. Local replay may work but could be unstable. Use "
        "'Try Local Replay' to attempt it.";
  } else {
    result["canTryReplay"] = true;
    result["replayMessage"] = "Capture is supported locally. Use 'Try Local Replay' to start the replay.";
  }
  return makeResult(id, result);
}

json closeCaptureBranch(int id) {
  closeActiveReplay(true);
  closeOpenCaptureFile();
  return makeResult(id, {{"closed", true}});
}
