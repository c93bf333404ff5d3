// The one set of session state of the service. Written only by the operation
// that owns each item; read everywhere. Everything here is touched by the request
// thread only, except the atomics, the call locks and g_stdoutMutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/dll_loader.h"
#include "replay/capture_file.h"
#include "replay/remote.h"
#include "replay/replay_controller.h"
#include "replay/replay_output.h"
#include "shaders/shader_records.h"

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

extern DllLoader g_dll;
extern bool g_replayInit;

extern ICaptureFile *g_capFile;
extern std::string g_capturePath;
extern IReplayController *g_replay;
extern bool g_replayIsRemote;
extern uint32_t g_currentEventId;

extern IReplayOutput *g_overlayOut;
extern uint32_t g_overlayW;
extern uint32_t g_overlayH;
extern IReplayOutput *g_thumbOut;
extern void *g_previewWindow;

extern std::map<ResourceId, ShaderReplacementState> g_shaderReplacementStates;

extern IRemoteServer *g_replayRemote;
extern std::string g_replayRemoteUrl;
extern std::string g_replayRemoteCapturePath;
extern std::atomic<bool> g_replayRemoteHealthy;
extern std::atomic<bool> g_replayRemoteKeepAlive;
extern std::thread g_replayRemotePingThread;
extern std::mutex g_replayRemoteCallLock;

extern ITargetControl *g_liveTarget;
extern IRemoteServer *g_liveRemote;
extern std::atomic<bool> g_liveRemoteKeepAlive;
extern std::thread g_liveRemotePingThread;
extern std::mutex g_liveRemoteCallLock;
extern uint32_t g_liveTargetIdent;
extern uint32_t g_liveTargetPID;
extern std::string g_liveTargetName;
extern std::string g_liveTargetAPI;
extern std::string g_liveTargetUrl;
extern bool g_liveTargetLocal;

// Shuts down and forgets both cached render outputs (thumbnail first).
void dropCachedOutputs();

// Event selection: the one way the replay moves to another event. Needs an active replay.
void ensureEvent(uint32_t eventId);
