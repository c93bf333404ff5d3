// The sections of the getPipelineState result, each built by its own file from
// what the handler read. Private to the pipeline-state query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "inspect/pipeline_shared.h"

// The four API states of the event; for a capture exactly one is not null.
struct PipelineStates {
  const GLPipe::State *gl = nullptr;
  const VKPipe::State *vk = nullptr;
  const D3D11Pipe::State *d3d11 = nullptr;
  const D3D12Pipe::State *d3d12 = nullptr;

  bool any() const { return gl || vk || d3d11 || d3d12; }
  // A compute shader is bound in some state (for OpenGL its own shader id, not a program).
  bool computeShaderBound() const;
};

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

json buildVertexInput(const PipelineStates &states);

json buildRasterizer(const PipelineStates &states);
json buildDepthStencil(const PipelineStates &states);
json buildBlendState(const PipelineStates &states);

// Writes the request's last diagnostic line.
json buildBoundTextures(PipelineRequest &req);

json buildSamplers(PipelineRequest &req);
json buildStageResources(PipelineRequest &req);
