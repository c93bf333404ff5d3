// launchCapture and attachCapture: begin a live session with a program started
// under capture or injected into (locally), or reached through a remote server.
#include <exception>
#include <string>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "platform/paths.h"
#include "sessions/live_capture.h"
#include "sessions/remote_call.h"
#include "sessions/remote_server.h"
#include "sessions/sessions.h"

namespace {

// The library fills in its defaults when that entry point exists; otherwise the struct's own
// defaults are used.
CaptureOptions defaultCaptureOptions() {
  CaptureOptions opts;
  if (g_dll.RENDERDOC_GetDefaultCaptureOptions) g_dll.RENDERDOC_GetDefaultCaptureOptions(&opts);
  return opts;
}

// Everything the attempt opened is released before the error is built, so an early return leaves
// no half-opened connection.
json failAttempt(int id, LiveAttempt &attempt, ReplyCode code, const std::string &message) {
  attempt.cleanup();
  return makeError(id, code, message);
}

// Moves the attempt's connections into the session with what identifies it.
void commitLiveSession(LiveAttempt &attempt, const std::string &url, uint32_t ident) {
  // Each pointer is nulled in the attempt right after the session takes it, so the attempt's
  // destructor cannot shut down what the session now owns.
  g_liveTarget = attempt.target;
  attempt.target = nullptr;
  g_liveRemote = attempt.remote;
  attempt.remote = nullptr;
  g_liveTargetUrl = url;
  g_liveTargetIdent = ident;
  // An empty url marks the session as local.
  g_liveTargetLocal = url.empty();
}

}  // namespace

json handleLaunchCapture(int id, const json &p) {
  // Both entry points are checked even for a remote launch: the local path needs ExecuteAndInject,
  // and both paths need CreateTargetControl to wait for the target.
  if (!g_dll.RENDERDOC_ExecuteAndInject || !g_dll.RENDERDOC_CreateTargetControl)
    return makeError(id, -2, "Required RenderDoc launch APIs are unavailable.");

  const std::string url = params::getString(p, "url");
  const std::string executable = params::getString(p, "executable");
  const std::string workingDir = params::getString(p, "workingDir");
  const std::string cmdLine = params::getString(p, "cmdLine");
  const std::string captureFileTemplate = params::getString(p, "captureFileTemplate");
  if (executable.empty()) return makeError(id, -3, "executable is required");

  // The capture output folder is made before the live session is touched, so a failure here leaves
  // the current session as it was.
  if (std::optional<std::string> failed = ensureParentDirectory(captureFileTemplate))
    return makeError(id, -4, "Failed to create capture output directory: " + *failed);

  // The previous live session is ended before the new attempt, so its globals are reset before the
  // new target is committed.
  clearLiveTargetSession();
  LiveAttempt attempt;
  try {
    emitStatusNote(url.empty() ? "Launching local program..." : "Connecting to remote device...");
    const CaptureOptions opts = defaultCaptureOptions();
    // No environment changes are passed for either kind of launch.
    const rdcarray<EnvironmentModification> env;
    // A path that names no file is launched as a missing program would be.
    const std::string *unnamed = platform::namesNoFile(executable)   ? &executable
                                 : platform::namesNoFile(workingDir) ? &workingDir
                                                                     : nullptr;
    ExecuteResult result;
    if (url.empty()) {
      emitStatusNote("Launching local target for capture...");
      if (unnamed)
        result.result = noSuchFileResult(*unnamed);
      else
        result = g_dll.RENDERDOC_ExecuteAndInject(executable, workingDir, cmdLine, env, captureFileTemplate, opts,
                                                  false);
    } else {
      // A remote launch first needs a server connection. It is held in the attempt, so any later
      // failure closes it.
      if (std::optional<std::string> failed = connectRemoteServer(url, &attempt.remote))
        return failAttempt(id, attempt, -6, "Failed to connect to remote device: " + *failed);
      emitStatusNote("Launching remote target for capture...");
      if (unnamed)
        result.result = noSuchFileResult(*unnamed);
      else
        result = callRemote(g_liveRemoteCallLock, attempt.remote, [&](IRemoteServer *remote) {
          return remote->ExecuteAndInject(executable, workingDir, cmdLine, env, opts);
        });
    }
    // The local, remote and missing-path outcomes all land in result.result, so this one check
    // covers all of them.
    if (result.result.code != 0)
      return failAttempt(id, attempt, -7, "Launch failed: " + resultMessage(result.result));

    emitStatusNote("Waiting for target control connection...");
    // The forced target-control connection is retried with the ident the launch returned.
    attempt.target = waitForTargetControl(url, result.ident);
    if (!attempt.target)
      return failAttempt(id, attempt, -8, "Failed to connect to target control for launched process.");

    // Name, API and PID are read once after the commit and kept, so currentLiveTargetJson can fall
    // back to them when the target later reports empty values.
    commitLiveSession(attempt, url, result.ident);
    g_liveTargetName = rdcToStr(g_liveTarget->GetTarget());
    g_liveTargetAPI = rdcToStr(g_liveTarget->GetAPI());
    g_liveTargetPID = g_liveTarget->GetPID();
    // For a local launch g_liveRemote is null, and no keep-alive starts.
    startLiveKeepAlive();
    return makeResult(id, currentLiveTargetJson());
  } catch (const std::exception &e) {
    attempt.cleanup();
    clearLiveTargetSession();
    return makeError(id, -12, e.what());
  }
}

json handleAttachCapture(int id, const json &p) {
  if (!g_dll.RENDERDOC_CreateTargetControl)
    return makeError(id, -2, "RenderDoc target control APIs are unavailable.");

  const std::string url = params::getString(p, "url");
  const uint32_t ident = params::getU32(p, "ident");
  const uint32_t pid = params::getU32(p, "pid");
  const std::string processName = params::getString(p, "processName");
  const std::string captureFileTemplate = params::getString(p, "captureFileTemplate");
  // A local attach needs both InjectIntoProcess and a nonzero pid. A remote attach instead needs
  // the ident of a target on that device.
  if (url.empty() && (!g_dll.RENDERDOC_InjectIntoProcess || pid == 0))
    return makeError(id, -3, "pid is required for local attach capture.");
  if (!url.empty() && ident == 0) return makeError(id, -4, "ident is required for remote attach capture.");

  if (std::optional<std::string> failed = ensureParentDirectory(captureFileTemplate))
    return makeError(id, -5, "Failed to create capture output directory: " + *failed);

  clearLiveTargetSession();
  LiveAttempt attempt;
  try {
    if (!url.empty()) {
      emitStatusNote("Connecting to remote device...");
      if (std::optional<std::string> failed = connectRemoteServer(url, &attempt.remote))
        return failAttempt(id, attempt, -7, "Failed to connect to remote device: " + *failed);
      emitStatusNote("Connecting to remote target...");
      // A remote attach injects nothing; it connects to the given ident on the remote device.
      attempt.target = waitForTargetControl(url, ident);
      if (!attempt.target) return failAttempt(id, attempt, -8, "Failed to connect to the selected remote target.");
    } else {
      emitStatusNote("Injecting into local process...");
      const CaptureOptions opts = defaultCaptureOptions();
      const rdcarray<EnvironmentModification> env;
      // Target control is opened with the ident the injection returns, not with the pid.
      ExecuteResult result = g_dll.RENDERDOC_InjectIntoProcess(pid, env, captureFileTemplate, opts, false);
      if (result.result.code != 0)
        return failAttempt(id, attempt, -9, "Attach failed: " + resultMessage(result.result));
      emitStatusNote("Waiting for target control connection...");
      attempt.target = waitForTargetControl("", result.ident);
      if (!attempt.target)
        return failAttempt(id, attempt, -10, "Failed to connect to target control for attached process.");
    }

    // A local session records ident 0 even though the injection returned an ident.
    commitLiveSession(attempt, url, url.empty() ? 0 : ident);
    g_liveTargetName = rdcToStr(g_liveTarget->GetTarget());
    // An empty target name falls back to the client's processName, then to the pid as text; for
    // example, pid 4120 gives "4120".
    if (g_liveTargetName.empty()) g_liveTargetName = processName.empty() ? std::to_string(pid) : processName;
    g_liveTargetAPI = rdcToStr(g_liveTarget->GetAPI());
    const uint32_t reportedPid = g_liveTarget->GetPID();
    // The target's own PID wins, and the requested pid is kept only when the target reports 0.
    g_liveTargetPID = reportedPid != 0 ? reportedPid : pid;
    startLiveKeepAlive();
    return makeResult(id, currentLiveTargetJson());
  } catch (const std::exception &e) {
    attempt.cleanup();
    clearLiveTargetSession();
    return makeError(id, -13, e.what());
  }
}
