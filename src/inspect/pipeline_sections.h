// The sections of the getPipelineState result, each written by its own file
// from what the handler read. Private to the pipeline-state query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json_writer.h"
#include "inspect/pipeline_reader.h"
#include "inspect/pipeline_shared.h"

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
