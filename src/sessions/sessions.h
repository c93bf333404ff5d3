// The door of sessions (capture files, replay start, replay hosts, event
// selection and live capture): its methods, for the dispatch table, and the
// session's ends, for the tear-down. What the room's files use of each other
// is in their own headers (replay_close.h, replay_host.h, live_capture.h, ...).
#pragma once

#include "core/json.h"

// Methods and loop branches. The dispatch table's rows give what each needs
// before it runs: the library for openCapture, setReplayHost, launchCapture and
// attachCapture, a replay for setFrameEvent.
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

// The session's ends, each also used inside the room: the replay host session
// (closing any active replay first, with its outputs and replacements), the
// live session, the capture file.
void clearReplayRemoteSession();
void clearLiveTargetSession();
void closeOpenCaptureFile();
