#include "core/session_state.h"

DllLoader g_dll;
bool g_replayInit = false;

ICaptureFile *g_capFile = nullptr;
std::string g_capturePath;
IReplayController *g_replay = nullptr;
bool g_replayIsRemote = false;
uint32_t g_currentEventId = kNoEvent;

IReplayOutput *g_overlayOut = nullptr;
uint32_t g_overlayW = 0;
uint32_t g_overlayH = 0;
IReplayOutput *g_thumbOut = nullptr;
void *g_previewWindow = nullptr;

std::map<ResourceId, ShaderReplacementState> g_shaderReplacementStates;

IRemoteServer *g_replayRemote = nullptr;
std::string g_replayRemoteUrl;
std::string g_replayRemoteCapturePath;
std::atomic<bool> g_replayRemoteHealthy{false};
std::atomic<bool> g_replayRemoteKeepAlive{false};
std::thread g_replayRemotePingThread;
std::mutex g_replayRemoteCallLock;

ITargetControl *g_liveTarget = nullptr;
IRemoteServer *g_liveRemote = nullptr;
std::atomic<bool> g_liveRemoteKeepAlive{false};
std::thread g_liveRemotePingThread;
std::mutex g_liveRemoteCallLock;
uint32_t g_liveTargetIdent = 0;
uint32_t g_liveTargetPID = 0;
std::string g_liveTargetName;
std::string g_liveTargetAPI;
std::string g_liveTargetUrl;
bool g_liveTargetLocal = true;

void dropCachedOutputs() {
  if (g_thumbOut) {
    g_thumbOut->Shutdown();
    g_thumbOut = nullptr;
  }
  if (g_overlayOut) {
    g_overlayOut->Shutdown();
    g_overlayOut = nullptr;
  }
  g_overlayW = 0;
  g_overlayH = 0;
}

void ensureEvent(uint32_t eventId) {
  if (eventId == g_currentEventId) return;
  dropCachedOutputs();
  g_replay->SetFrameEvent(eventId, true);
  g_currentEventId = eventId;
}
