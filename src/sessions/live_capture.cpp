// The live capture session.
#include "core/session_state.h"
#include "sessions/sessions.h"

void clearLiveTargetSession() {
  // No live target can be connected yet.
}
