// What of the pipeline-state query other queries use too: the shader
// stages bound at the current event, the presentation scoring, and resource
// names looked up many times in one request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/replay_controller.h"

// Positions of the first entry of each id in a list, for lookups by id that
// answer as a scan from the start of the list would.
class FirstPositionIndex {
 public:
  static constexpr size_t kNone = size_t(-1);

  template <typename List, typename IdOf>
  void build(const List &list, IdOf idOf) {
    m_ids.resize(list.size());
    for (size_t i = 0; i < list.size(); i++) m_ids[i] = idOf(list[i]);
    insertAll();
  }
  bool built() const { return m_built; }
  void clear();
  // The position of the first entry with this id (not 0), or kNone.
  size_t find(uint64_t id) const;

 private:
  void insertAll();

  std::vector<uint64_t> m_ids;
  std::vector<uint32_t> m_slots;  // position + 1; 0 = empty
  unsigned m_shift = 64;
  bool m_built = false;
};

// The name of a resource, as resNameLookup gives it. At its first lookup the
// object asks the library for the resource list, where a request has always
// asked for it, and answers from an index of that list kept for the replay
// (the library's lists do not change while a replay lasts; the replay's close
// drops it through dropReplayIndexes).
class ResourceNames {
 public:
  std::string operator()(ResourceId id);
  // Asks the library for the list as the first lookup of a name does.
  void askForList();

 private:
  const rdcarray<ResourceDescription> *m_list = nullptr;
  const FirstPositionIndex *m_index = nullptr;
};

// The first texture of the replay's texture list with an id, as a scan from
// the start finds it, through an index of the list kept for the replay like
// ResourceNames'. The list must outlive the object.
class TextureIndex {
 public:
  explicit TextureIndex(const rdcarray<TextureDescription> &textures) : m_textures(textures) {}
  const TextureDescription *first(ResourceId id);

 private:
  const rdcarray<TextureDescription> &m_textures;
  const FirstPositionIndex *m_index = nullptr;
};

// One shader stage bound at the current event, whatever the API.
struct BoundShaderStage {
  std::string name;                              // the API family's stage word
  ShaderStage stage = ShaderStage::Vertex;       // 0 to 5
  ResourceId shader;                             // never 0
  ResourceId pipeline;                           // as the library's shader calls expect it; 0 for D3D11
  std::string entryPoint;                        // "main" without a reflection or its entry point
  const ShaderReflection *reflection = nullptr;  // borrowed from the replay; valid while it stays at the event
};

// Appends a record unless shader is 0.
void appendBoundShaderStage(std::vector<BoundShaderStage> &list, const std::string &name, ShaderStage stage,
                            ResourceId shader, ResourceId pipeline, const ShaderReflection *reflection);
// The stages bound at the replay's current event, in ascending stage order;
// empty without an active replay.
std::vector<BoundShaderStage> collectBoundShaderStages();

// The colour score of a texture without its size row: swap-chain use, a
// back-buffer-like first namesake or name, "display" and "present" in its name.
// index is over the list t belongs to.
int32_t presentationColorScore(const TextureDescription &t, ResourceNames &names, TextureIndex &index);

// The colour texture of the list most likely to be the presented image; 0 when
// none is a candidate. names and index (over the same list) may be shared with
// the rest of the request.
ResourceId pickPresentationColorTarget(const rdcarray<TextureDescription> &textures,
                                       ResourceNames *names = nullptr, TextureIndex *index = nullptr);
// The depth texture most likely to belong to color (a texture of the list, or null).
ResourceId pickPresentationDepthTarget(const rdcarray<TextureDescription> &textures,
                                       const TextureDescription *color, ResourceNames *names = nullptr);

// The two picks above for the replay's texture list, worked out at their first
// use in a replay and kept for it (its lists do not change while it lasts),
// asking the library for the resource list where the pick would have asked.
// The depth target goes with the colour target, or with none when that is 0.
ResourceId presentationColorTarget(const rdcarray<TextureDescription> &textures, ResourceNames &names,
                                   TextureIndex &index);
ResourceId presentationDepthTarget(const rdcarray<TextureDescription> &textures, ResourceNames &names,
                                   TextureIndex &index);
// Called by dropReplayIndexes.
void forgetPresentationTargets();

// A constant block's name; an unnamed one is named by its kind and its position
// in the reflection's list.
std::string constantBlockName(const ConstantBlock &block, size_t position);
