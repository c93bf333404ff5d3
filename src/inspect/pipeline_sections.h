// The sections of the getPipelineState result, each written by its own file
// from what the handler read. Private to the pipeline-state query.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_writer.h"
#include "inspect/pipeline_reader.h"
#include "inspect/pipeline_shared.h"
#include "replay/descriptors.h"

// What the handler hands its sections, for one request.
struct PipelineRequest {
  uint32_t eventId = 0;  // as read; 0 when absent
  PipelineStates states;
  const ActionDescription *action = nullptr;  // none for event 0 or an unknown event
  bool copyOrClear = false;                   // the clear or copy-like framebuffer rule ran
  bool computeEvent = false;
  const rdcarray<TextureDescription> *textures = nullptr;  // the capture's list, fetched once
  std::optional<TextureIndex> textureIndex;                // over that list
  ResourceNames names;
};

inline std::string idText(ResourceId id) { return std::to_string(id.id); }

// The descriptor types a shader reads as a resource: not samplers, constant
// buffers or read-write bindings.
inline bool isReadOnlyKind(DescriptorType type) {
  switch (type) {
    case DescriptorType::ImageSampler:
    case DescriptorType::Image:
    case DescriptorType::Buffer:
    case DescriptorType::TypedBuffer:
    case DescriptorType::AccelerationStructure: return true;
    default: return false;
  }
}

// The ids met so far (never 0), in an open-addressed table grown at half full:
// each section lists an object once.
class SeenIds {
 public:
  // False when id was met before.
  bool insert(uint64_t id) {
    if ((m_count + 1) * 2 > m_slots.size()) grow();
    const size_t mask = m_slots.size() - 1;
    for (size_t i = size_t((id * 0x9E3779B97F4A7C15ull) >> 32) & mask;; i = (i + 1) & mask) {
      if (m_slots[i] == id) return false;
      if (m_slots[i] == 0) {
        m_slots[i] = id;
        m_count++;
        return true;
      }
    }
  }

 private:
  void grow() {
    std::vector<uint64_t> old = std::move(m_slots);
    m_slots.assign(std::max<size_t>(64, old.size() * 2), 0);
    m_count = 0;
    for (uint64_t id : old)
      if (id != 0) insert(id);
  }
  std::vector<uint64_t> m_slots;
  size_t m_count = 0;
};

// Text of a value in a table indexed from 0; fallback for every value past its end.
template <size_t N>
const char *tableText(const char *const (&table)[N], uint64_t value, const char *fallback = "Unknown") {
  return value < N ? table[value] : fallback;
}

// Each writes its section as the next value of w.
void writeVertexInput(JsonWriter &w, const PipelineStates &states);

void writeRasterizer(JsonWriter &w, const PipelineStates &states);
void writeDepthStencil(JsonWriter &w, const PipelineStates &states);
void writeBlendState(JsonWriter &w, const PipelineStates &states);

// Writes the request's last diagnostic line.
void writeBoundTextures(JsonWriter &w, PipelineRequest &req);

void writeSamplers(JsonWriter &w, PipelineRequest &req);
void writeStageResources(JsonWriter &w, PipelineRequest &req);
