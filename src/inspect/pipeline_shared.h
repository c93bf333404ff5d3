// Pieces of the pipeline-state query that other queries use too: the shader
// stages bound at the current event, the presentation scoring, and resource
// names looked up many times in one request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/replay_controller.h"

// The name of a resource, as resNameLookup gives it, for the length of one
// request. The first lookups scan the replay's resource list; after a few, one
// index of the list is built for this object alone and answers the rest, so a
// request that names many resources does not scan a long list for each.
class ResourceNames {
 public:
  std::string operator()(ResourceId id);

 private:
  void buildIndex();

  unsigned m_scans = 0;
  bool m_indexed = false;
  std::vector<std::pair<uint64_t, const rdcstr *>> m_slots;  // open addressing; id 0 = empty
  unsigned m_shift = 64;
};

// One shader stage bound at the current event, whatever the API.
struct BoundShaderStage {
  std::string name;  // the API family's stage word
  ShaderStage stage = ShaderStage::Vertex;  // 0 to 5
  ResourceId shader;                        // never 0
  ResourceId pipeline;                      // as the library's shader calls expect it; 0 for D3D11
  std::string entryPoint;                   // "main" without a reflection or its entry point
  const ShaderReflection *reflection = nullptr;  // borrowed from the replay; valid while it stays at the event
};

// Appends a record unless shader is 0.
void appendBoundShaderStage(std::vector<BoundShaderStage> &list, const std::string &name, ShaderStage stage,
                            ResourceId shader, ResourceId pipeline, const ShaderReflection *reflection);
// The stages bound at the replay's current event, in ascending stage order;
// empty without an active replay.
std::vector<BoundShaderStage> collectBoundShaderStages();

// The colour texture of the list most likely to be the presented image; 0 when
// none is a candidate. names may be shared with the rest of the request.
ResourceId pickPresentationColorTarget(const rdcarray<TextureDescription> &textures,
                                       ResourceNames *names = nullptr);
// The depth texture most likely to belong to color (a texture of the list, or null).
ResourceId pickPresentationDepthTarget(const rdcarray<TextureDescription> &textures,
                                       const TextureDescription *color, ResourceNames *names = nullptr);
