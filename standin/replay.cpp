#include "replay.h"

#include "crash.h"

namespace standin {

// objectCreated here pairs with objectReleased in release.
StandinReplay::StandinReplay(CaptureData capture) : m_capture(std::move(capture)) {
  objectCreated();
  loadFrame(*m_capture, m_frame);
  if (m_capture->value("prepareTextures", false)) imaging()->textures.prepare();
}

void StandinReplay::Shutdown() {
  // Shutting down a replay that a remote connection opened is traced as an anomaly but still
  // releases it.
  trace(openedBy ? "ANOMALY Replay.Shutdown of a replay opened remotely" : "Replay.Shutdown");
  release();
}

void StandinReplay::release() {
  if (m_shaders) checkShadersAtShutdown(*m_shaders);
  // Outputs may outlive the replay; what they draw no longer asks it.
  if (m_imaging) m_imaging->textures.setDrawer({}, {});
  objectReleased();
  delete this;
}

void StandinReplay::SetFrameEvent(uint32_t eventId, bool force) {
  // The crash check runs before the event is stored, so the crash comes before the current event
  // changes.
  trace("SetFrameEvent " + std::to_string(eventId) + " force=" + (force ? "1" : "0"));
  // {"crashOnSetFrameEvent": {"eventId": n, "kind": "write"}}: a crash long after the start.
  if (auto it = m_capture->find("crashOnSetFrameEvent"); it != m_capture->end() && it->is_object() &&
                                                         it->value("eventId", 0u) == eventId)
    crashNow(it->value("kind", std::string()));
  m_eventId = eventId;
  if (m_imaging) m_imaging->eventId = eventId;
}

const rdcarray<ActionDescription> &StandinReplay::GetRootActions() {
  trace("GetRootActions");
  return m_frame.actions;
}

const SDFile *StandinReplay::GetStructuredFile() {
  trace("GetStructuredFile");
  // A capture without a structured file gives null rather than an empty file.
  return m_frame.hasStructuredFile ? &m_frame.structured : nullptr;
}

const rdcarray<ResourceDescription> &StandinReplay::GetResources() {
  trace("GetResources");
  return m_frame.resources;
}

const rdcarray<TextureDescription> &StandinReplay::GetTextures() {
  trace("GetTextures");
  return m_frame.textures;
}

const rdcarray<BufferDescription> &StandinReplay::GetBuffers() {
  trace("GetBuffers");
  return m_frame.buffers;
}

}  // namespace standin
