// The frame of a stand-in capture as library records, built once per replay so
// every borrowed result keeps its address while the replay lives.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "replay/actions.h"
#include "replay/counters.h"
#include "replay/frame_info.h"
#include "replay/resources.h"
#include "standin.h"

namespace standin {

struct FrameData;

// The children of one chunk that the library creates only when first asked for:
// the description of each (null where the child stays absent).
struct LazyChildren {
  FrameData *frame = nullptr;
  std::vector<json> specs;
};

// A buffer's bytes: the plain contents and, per event, the contents from that
// event on (the entry with the largest event at or before the current one).
struct BufferBytes {
  std::vector<uint8_t> data;
  std::map<uint32_t, std::vector<uint8_t>> dataAt;
  uint64_t overlong = 0;  // extra bytes returned past the requested length

  const std::vector<uint8_t> &at(uint32_t eventId) const;
};

struct FrameData {
  rdcarray<ActionDescription> actions;
  bool hasStructuredFile = false;
  SDFile structured;
  std::vector<std::unique_ptr<SDChunk>> ownedChunks;    // every chunk of `structured`
  std::vector<std::unique_ptr<SDObject>> ownedObjects;  // every other object, lazy ones included
  rdcarray<ResourceDescription> resources;
  rdcarray<TextureDescription> textures;
  rdcarray<TextureDescription> unlistedTextures;  // drawable, but not in GetTextures (overlay textures)
  rdcarray<BufferDescription> buffers;
  std::vector<std::unique_ptr<LazyChildren>> lazyChildren;
  std::map<uint64_t, BufferBytes> bufferBytes;  // by resource id, hidden buffers included
  json frameInfo = json::object();              // read into a FrameDescription per call
  std::vector<uint32_t> counterList;
  std::vector<CounterResult> counterResults;

  FrameData() = default;
  FrameData(const FrameData &) = delete;
  FrameData &operator=(const FrameData &) = delete;
};

void loadFrame(const json &capture, FrameData &frame);

// Reads "flags" given as a number or as a list of ActionFlags names.
uint32_t actionFlagsFrom(const json &v);
// Bytes from {"hex"}, {"bytes"}, {"text"}, {"iota"}, {"u16"}, {"u32"} or {"f32"}.
std::vector<uint8_t> bytesFrom(const json &v);
FrameDescription frameInfoFrom(const json &v);
// A number, or "NaN", "Inf", "-Inf".
double doubleFrom(const json &v);

}  // namespace standin
