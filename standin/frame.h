// The frame of a stand-in capture as library records, built once per replay so
// every borrowed result keeps its address while the replay lives.
#pragma once

#include <memory>
#include <vector>

#include "replay/actions.h"
#include "replay/resources.h"
#include "standin.h"

namespace standin {

struct FrameData {
  rdcarray<ActionDescription> actions;
  bool hasStructuredFile = false;
  SDFile structured;
  std::vector<std::unique_ptr<SDObject>> ownedObjects;  // every SDObject of `structured`
  rdcarray<ResourceDescription> resources;
  rdcarray<TextureDescription> textures;
  rdcarray<BufferDescription> buffers;

  FrameData() = default;
  FrameData(const FrameData &) = delete;
  FrameData &operator=(const FrameData &) = delete;
};

void loadFrame(const json &capture, FrameData &frame);

// Reads "flags" given as a number or as a list of ActionFlags names.
uint32_t actionFlagsFrom(const json &v);
ResourceFormat formatFrom(const json &v);

}  // namespace standin
