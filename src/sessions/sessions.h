// Capture files, replay start, replay hosts, event selection and live capture.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"

// Methods and loop branches.
json handleOpenCapture(int id, const json &params);
json closeCaptureBranch(int id);
json handleTryReplay(int id);
json setFrameEventBranch(int id, const json &params);
json setReplayHostBranch(int id, const json &params);
json getReplayHostBranch(int id);
json pingReplayHostBranch(int id);
json disconnectReplayHostBranch(int id);
json handleListCaptureTargets(int id);
json handleListAttachTargets(int id, const json &params);
json handleLaunchCapture(int id, const json &params);
json handleAttachCapture(int id, const json &params);
json getLiveTargetBranch(int id);
json handleTriggerCapture(int id, const json &params);
json handleDisconnectLiveTarget(int id);

// Session operations used by the loop and by each other.
void closeActiveReplay(bool restartKeepAlive);
void closeOpenCaptureFile();
void clearReplayRemoteSession();
void clearLiveTargetSession();
void ensureReplayRemoteKeepAlive();
// Drops the replay-host connection and connects anew to the selected url; the
// keep-alive is left stopped. A failure's message only: its callers word it.
std::optional<std::string> reconnectReplayRemote();
json currentReplayHostJson();
