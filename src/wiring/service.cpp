#include "wiring/service.h"

#include "core/session_state.h"
#include "imaging/imaging_workers.h"
#include "imaging/render_outputs.h"
#include "sessions/sessions.h"

void connectRooms() { setBeforeEventChange(dropCachedOutputs); }

void tearDownSession() {
  clearReplayRemoteSession();  // closes any active replay first, with its outputs and replacements
  clearLiveTargetSession();
  closeOpenCaptureFile();
  dropCachedOutputs();
  forgetCurrentEvent();
  shutDownReplayLibrary();
  stopImagingWorkers();
}
