// triggerCapture: makes the live session's program write a capture, waits for
// it, and copies a capture made on a remote device back to the client's path.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "sessions/live_capture.h"
#include "sessions/remote_call.h"
#include "sessions/sessions.h"

namespace {

void triggerNow() {
  emitStatusNote("Triggering capture...");
  g_liveTarget->TriggerCapture(1);
}

// Reads the target's messages until it announces a capture, stops being
// connected, or 90 seconds have passed. ReceiveMessage blocks inside the library.
std::optional<NewCaptureData> waitForNewCapture() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline && g_liveTarget->Connected()) {
    TargetControlMessage msg = g_liveTarget->ReceiveMessage(nullptr);
    switch (msg.type) {
      case TargetControlMessageType::NewCapture:
        return msg.newCapture;
      case TargetControlMessageType::RegisterAPI: {
        std::string api = rdcToStr(msg.apiName);
        if (!api.empty()) emitStatusNote("Target initialised API: " + api);
        break;
      }
      case TargetControlMessageType::Busy:
        emitStatusNote("Target is busy: " + rdcToStr(msg.busyClientName));
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

// A name beside the local copy's path that nothing holds yet. The library copies
// there and only a file that arrived is renamed over the path, so an earlier
// capture at the path is neither taken for this one nor lost to a failed copy.
std::string freshCopyName(const std::string &path) {
  std::string name;
  for (unsigned n = 0; n < 1000; n++) {
    name = path + ".incoming" + std::to_string(n);
    std::error_code ec;  // a name that cannot be looked at counts as free: the copy then fails
    if (!std::filesystem::exists(std::filesystem::symlink_status(platform::pathFromUtf8(name), ec))) break;
  }
  return name;
}

enum class CopyBack {
  Done,
  Failed,
  NotAFile
};

// Copies the remote capture to localCopyPath by way of a fresh name. The rename
// would replace whatever entry is at the path (a device, a FIFO, a link), so
// only a regular file or nothing may be there: looked at before anything is
// fetched, and again before the rename, as the copy may take long.
CopyBack copyCaptureBack(const rdcstr &remotePath, const std::string &localCopyPath) {
  if (platform::entryIsOtherThanFile(localCopyPath)) return CopyBack::NotAFile;
  emitStatusNote("Copying capture back to the local machine...");
  const std::string incoming = freshCopyName(localCopyPath);
  // From before the library writes it until it is renamed or removed, a signal takes it.
  platform::AbnormalExitFile pending(incoming);
  callRemote(g_liveRemoteCallLock, g_liveRemote, [&](IRemoteServer *remote) {
    remote->CopyCaptureFromRemote(remotePath, incoming, nullptr);
  });
  // The copy reports no outcome; only the file it wrote counts.
  const std::filesystem::path arrived = platform::pathFromUtf8(incoming);
  std::error_code ec;
  CopyBack outcome = CopyBack::Failed;
  if (platform::entryIsOtherThanFile(localCopyPath))
    outcome = CopyBack::NotAFile;
  else if (std::filesystem::is_regular_file(arrived, ec) && platform::replaceFile(incoming, localCopyPath))
    return CopyBack::Done;
  std::filesystem::remove(arrived, ec);
  return outcome;
}

}  // namespace

json handleTriggerCapture(int id, const json &p) {
  if (!g_liveTarget) return makeError(id, -1, "No live target is connected. Launch or attach first.");

  const std::string localCopyPath = params::getString(p, "localCopyPath");
  const std::string trigger = params::getString(p, "trigger", "immediate");
  const uint32_t frameNumber = params::getU32(p, "frameNumber", 1);
  const double delaySeconds = params::getNumber(p, "delaySeconds", 3.0);

  if (std::optional<std::string> failed = ensureParentDirectory(localCopyPath))
    return makeError(id, -2, "Failed to create local copy directory: " + *failed);

  if (trigger == "delay") {
    emitStatusNote("Waiting before triggering capture...");
    const int32_t ms = delayMilliseconds(delaySeconds);
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    triggerNow();
  } else if (trigger == "frame") {
    emitStatusNote("Queueing capture on frame " + std::to_string(frameNumber) + "...");
    g_liveTarget->QueueCapture(frameNumber, 1);
  } else {
    triggerNow();
  }

  emitStatusNote("Waiting for capture to complete...");
  std::optional<NewCaptureData> capture = waitForNewCapture();
  if (!capture) return makeError(id, -3, "Timed out waiting for the target to produce a capture.");

  std::string capturePath = rdcToStr(capture->path);
  if (!capture->local) {
    if (!g_liveRemote)
      return makeError(id, -4, "Remote capture completed but no remote server connection is available for file copy.");
    if (localCopyPath.empty()) return makeError(id, -4, "localCopyPath is required for remote captures.");
    const CopyBack copied = copyCaptureBack(capture->path, localCopyPath);
    if (copied == CopyBack::NotAFile)
      return makeError(id, -5, "Failed to copy the capture to the local machine: not a regular file: " + localCopyPath);
    if (copied == CopyBack::Failed)
      return makeError(id, -5, "Failed to copy the capture to the local machine: " + localCopyPath);
    capturePath = localCopyPath;
  }

  json result = currentLiveTargetJson();
  if (result.is_null()) result = json::object();
  result["capturePath"] = capturePath;
  result["frameNumber"] = capture->frameNumber;
  const std::string api = rdcToStr(capture->api);
  if (!api.empty()) result["api"] = api;
  result["local"] = capture->local;
  return makeResult(id, result);
}
