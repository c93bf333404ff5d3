// The frame's description: capture file sizes and, when the capture recorded
// them, counts of state-binding calls. Returned by value; its arrays belong to
// whoever holds the record.
#pragma once

#include <cstdint>

#include "replay/replay_types.h"

// Every statistics record starts with `calls`, the number of calls of its kind.
struct ConstantBindStats {
  // All counts are unsigned 32-bit and start at zero, so a default-built record reads as no calls.
  uint32_t calls = 0;
  uint32_t sets = 0;
  uint32_t nulls = 0;
};

struct SamplerBindStats {
  uint32_t calls = 0;
  uint32_t sets = 0;
  uint32_t nulls = 0;
};

struct ResourceBindStats {
  uint32_t calls = 0;
  uint32_t sets = 0;
  uint32_t nulls = 0;
};

struct ResourceUpdateStats {
  uint32_t calls = 0;
  // clients and servers stand as named; this record has no sets or nulls.
  uint32_t clients = 0;
  uint32_t servers = 0;
};

// DrawcallStats has no sets or nulls fields; instanced and indirect are its only counts besides
// calls.
struct DrawcallStats {
  uint32_t calls = 0;
  uint32_t instanced = 0;
  uint32_t indirect = 0;
};

struct DispatchStats {
  uint32_t calls = 0;
  uint32_t indirect = 0;
};

struct IndexBindStats {
  uint32_t calls = 0;
  uint32_t sets = 0;
  uint32_t nulls = 0;
};

struct VertexBindStats {
  uint32_t calls = 0;
  uint32_t sets = 0;
  uint32_t nulls = 0;
};

struct LayoutBindStats {
  uint32_t calls = 0;
  uint32_t sets = 0;
  uint32_t nulls = 0;
};

// ShaderChangeStats, BlendStats, DepthStencilStats and RasterizationStats add redundants to the
// calls, sets and nulls of the other binding records.
struct ShaderChangeStats {
  uint32_t calls = 0;
  uint32_t sets = 0;
  uint32_t nulls = 0;
  uint32_t redundants = 0;
};

struct BlendStats {
  uint32_t calls = 0;
  uint32_t sets = 0;
  uint32_t nulls = 0;
  uint32_t redundants = 0;
};

struct DepthStencilStats {
  uint32_t calls = 0;
  uint32_t sets = 0;
  uint32_t nulls = 0;
  uint32_t redundants = 0;
};

struct RasterizationStats {
  uint32_t calls = 0;
  uint32_t sets = 0;
  uint32_t nulls = 0;
  uint32_t redundants = 0;
};

struct OutputTargetStats {
  uint32_t calls = 0;
  uint32_t sets = 0;
  uint32_t nulls = 0;
};

struct FrameStatistics {
  // False when the capture recorded no binding counts, in which case the other members hold no
  // counts from it.
  bool recorded = false;
  // One entry per shader stage.
  rdcarray<ConstantBindStats> constants;
  rdcarray<SamplerBindStats> samplers;
  rdcarray<ResourceBindStats> resources;
  rdcarray<ShaderChangeStats> shaders;
  // From here on each member is a single record for the frame, not an array.
  ResourceUpdateStats updates;
  DrawcallStats draws;
  DispatchStats dispatches;
  IndexBindStats indices;
  VertexBindStats vertices;
  LayoutBindStats layouts;
  BlendStats blends;
  DepthStencilStats depths;
  RasterizationStats rasters;
  OutputTargetStats outputs;
};

struct DebugMessage {
  uint32_t eventId = 0;
  rdcstr description;
};

struct FrameDescription {
  uint32_t frameNumber = 0;
  uint64_t fileOffset = 0;
  // Sizes are 64-bit, so captures larger than 4 GiB still fit.
  uint64_t uncompressedFileSize = 0;
  uint64_t compressedFileSize = 0;
  uint64_t persistentSize = 0;
  uint64_t initDataSize = 0;
  uint64_t captureTime = 0;
  FrameStatistics stats;
  rdcarray<DebugMessage> debugMessages;
};
