// The post-transform query: where the vertices of a draw are at one stage of
// the pipeline, as the library reports them.
#pragma once

#include <cstdint>

#include "replay/pipestate_common.h"
#include "replay/resources.h"

enum class MeshDataStage : uint32_t {
  VSIn = 0,   // the vertex input; the caller completes it from the action and the state
  VSOut = 1,  // the vertex shader's output positions
  GSOut = 2,  // the geometry (or tessellation) stage's output positions
};

struct MeshFormat {
  ResourceId indexResourceId;
  uint64_t indexByteOffset = 0;
  uint32_t indexByteStride = 0;
  int32_t baseVertex = 0;
  ResourceId vertexResourceId;
  uint64_t vertexByteOffset = 0;
  uint32_t vertexByteStride = 0;
  ResourceFormat format;  // of the position data
  Topology topology = Topology::Unknown;
  uint32_t numIndices = 0;
};
