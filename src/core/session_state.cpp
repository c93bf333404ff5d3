#include "core/session_state.h"

#include "imaging/render_outputs.h"

DllLoader g_dll;
bool g_replayInit = false;

ICaptureFile *g_capFile = nullptr;
std::string g_capturePath;
IReplayController *g_replay = nullptr;
bool g_replayIsRemote = false;
uint32_t g_currentEventId = kNoEvent;

void ensureEvent(uint32_t eventId) {
  if (eventId == g_currentEventId) return;
  dropCachedOutputs();
  g_replay->SetFrameEvent(eventId, true);
  g_currentEventId = eventId;
}
