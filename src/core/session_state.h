// The core's part of the session state: the library binding, the capture file,
// the replay and the event it is at. Each other room declares the session items
// its own code writes (imaging: the render outputs and the hidden window;
// shaders: the applied replacements; sessions: the replay-host and live-session
// items) and gives the function that drops them. Request thread only.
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

// Event selection: the one way the replay moves to another event. Needs an active replay.
void ensureEvent(uint32_t eventId);
