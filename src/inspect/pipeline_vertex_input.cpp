// The vertexInput section: vertex and index buffers, topology, primitive
// restart and the vertex attributes, from whichever API states the event has.
#include "inspect/inspect_shared.h"
#include "inspect/pipeline_sections.h"

void writeVertexInput(JsonWriter &w, const PipelineStates &states) {
  VertexInputState vi;
  // A single VertexInputState is filled from whichever states visit passes.
  states.visit([&](const auto &s) { readVertexInput(s, vi); });

  w.beginObject().key("attributes").beginArray();
  // Every attribute is listed, including disabled or unused ones, with enabled and used given as
  // members.
  for (const VertexAttributeInput &a : vi.attributes) {
    w.beginObject()
        .member("enabled", a.enabled)
        .member("format", formatToStr(a.format))
        .member("instanceRate", a.instanceRate)
        .member("location", a.location)
        .member("name", a.name)
        .member("offset", a.byteOffset)
        .member("perInstance", a.perInstance)
        .member("slot", a.slot)
        .member("used", a.used)
        .endObject();
  }
  w.endArray();
  // Optional keys are left out when empty: a null index buffer, a zero stride, restartIndex
  // without primitive restart, or a missing topology.
  if (!vi.indexBuffer.isNull()) w.member("indexBuffer", vi.indexBuffer.id);
  if (vi.indexStride != 0) w.member("indexStride", vi.indexStride);
  w.member("primitiveRestart", vi.primitiveRestart);
  if (vi.primitiveRestart) w.member("restartIndex", vi.restartIndex);
  if (vi.topology) w.member("topology", topologyText(*vi.topology));
  w.key("vertexBuffers").beginArray();
  for (const VertexBufferBinding &vb : vi.vertexBuffers) {
    // Bindings with a null resource are skipped, so array positions need not match binding slots.
    if (vb.resource.isNull()) continue;
    w.beginObject()
        .member("offset", vb.byteOffset)
        .member("resourceId", vb.resource.id)
        .member("stride", vb.byteStride)
        .endObject();
  }
  w.endArray().endObject();
}
