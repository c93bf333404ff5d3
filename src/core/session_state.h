// The core's part of the session state: the library binding, the capture file,
// the replay and the event it is at, with the only functions that set them
// (sessions calls these as it opens and closes the capture file and the
// replay). Each room declares the session items its own code writes (imaging:
// the render outputs and the hidden window; shaders: the applied replacements;
// sessions: the replay-host and live-session items) and gives the function that
// drops them. Request thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/dll_loader.h"
#include "replay/capture_file.h"
#include "replay/replay_controller.h"

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

extern DllLoader g_dll;
extern bool g_replayInit;

extern ICaptureFile *g_capFile;
extern std::string g_capturePath;
extern IReplayController *g_replay;
extern bool g_replayIsRemote;
extern uint32_t g_currentEventId;

// The library's shutdown when it was initialised and is still loaded, then its
// unloading.
void shutDownReplayLibrary();

// The capture file the library gave for path, and forgetting it (its Shutdown
// is the caller's, before).
void setCaptureFile(ICaptureFile *file, const std::string &path);
void forgetCaptureFile();

// A replay that has just started (on the replay host when remote), at no
// remembered event; and forgetting it once it is closed.
void setReplay(IReplayController *replay, bool remote);
void forgetReplay();

// Event selection: the one way the replay moves to another event. Needs an
// active replay.
void ensureEvent(uint32_t eventId);
// Runs before each move of ensureEvent: the wiring sets it at start, so that
// imaging drops its cached outputs without core reaching up to imaging.
void setBeforeEventChange(void (*hook)());
// The remembered event back to "none".
void forgetCurrentEvent();
