#include "replay.h"

namespace standin {

StandinReplay::StandinReplay(CaptureData capture) : m_capture(std::move(capture)) {
  objectCreated();
}

void StandinReplay::Shutdown() {
  trace("Replay.Shutdown");
  objectReleased();
  delete this;
}

void StandinReplay::SetFrameEvent(uint32_t eventId, bool force) {
  trace("SetFrameEvent " + std::to_string(eventId) + " force=" + (force ? "1" : "0"));
  m_eventId = eventId;
}

void StandinReplay::RemoveReplacement(ResourceId original) {
  trace("RemoveReplacement " + std::to_string(original.id));
}

void StandinReplay::FreeTargetResource(ResourceId id) {
  trace("FreeTargetResource " + std::to_string(id.id));
}

}  // namespace standin
