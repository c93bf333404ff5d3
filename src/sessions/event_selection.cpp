/*
 * Moves the replay to a frame event: a different event goes through ensureEvent, and the current
 * event is set again only when force is given.
 */
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "sessions/sessions.h"

json setFrameEventBranch(int id, const json &params) {
  uint32_t eventId = params::getU32(params, "eventId", 0);
  bool force = params::getBool(params, "force", false);
  if (eventId != g_currentEventId)
    ensureEvent(eventId);
  else if (force)
    g_replay->SetFrameEvent(eventId, true);
  return makeResult(id, {{"eventId", eventId}});
}
