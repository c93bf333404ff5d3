/*
 * Defines the session globals and the only setters that change them. A new replay resets the
 * remembered event. ensureEvent moves the replay only when the requested event differs from the
 * remembered one, and it runs the hook set by setBeforeEventChange before each such move.
 */
#include "core/session_state.h"

DllLoader g_dll;
bool g_replayInit = false;

ICaptureFile *g_capFile = nullptr;
std::string g_capturePath;
IReplayController *g_replay = nullptr;
bool g_replayIsRemote = false;
uint32_t g_currentEventId = kNoEvent;

namespace {
void (*s_beforeEventChange)() = nullptr;
}  // namespace

void shutDownReplayLibrary() {
  // Unloading follows even when the replay library was never initialised.
  if (g_replayInit && g_dll.loaded) {
    g_dll.RENDERDOC_ShutdownReplay();
    g_replayInit = false;
  }
  g_dll.unload();
}

void setCaptureFile(ICaptureFile *file, const std::string &path) {
  g_capFile = file;
  g_capturePath = path;
}

void forgetCaptureFile() {
  g_capFile = nullptr;
  g_capturePath.clear();
}

void setReplay(IReplayController *replay, bool remote) {
  g_replayIsRemote = remote;
  // With kNoEvent remembered, the next ensureEvent for any other event calls SetFrameEvent.
  g_currentEventId = kNoEvent;
  g_replay = replay;
}

void forgetReplay() {
  g_replay = nullptr;
  g_replayIsRemote = false;
}

void ensureEvent(uint32_t eventId) {
  if (eventId == g_currentEventId) return;
  if (s_beforeEventChange) s_beforeEventChange();
  g_replay->SetFrameEvent(eventId, true);
  g_currentEventId = eventId;
}

void setBeforeEventChange(void (*hook)()) { s_beforeEventChange = hook; }

void forgetCurrentEvent() { g_currentEventId = kNoEvent; }
