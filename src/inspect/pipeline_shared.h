// What of the pipeline-state query other queries use too: the shader
// stages bound at the current event, the presentation scoring, and resource
// names looked up many times in one request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "replay/replay_controller.h"

// Positions of the first entry of each id in a list, for lookups by id that
// answer as a scan from the start of the list would. Built for one request;
// its memory is reused by the next index, its contents never are.
class FirstPositionIndex {
 public:
  static constexpr size_t kNone = size_t(-1);

  FirstPositionIndex();
  ~FirstPositionIndex();
  FirstPositionIndex(const FirstPositionIndex &) = delete;
  FirstPositionIndex &operator=(const FirstPositionIndex &) = delete;

  template <typename List, typename IdOf>
  void build(const List &list, IdOf idOf) {
    uint64_t *ids = prepare(list.size());
    for (size_t i = 0; i < list.size(); i++) ids[i] = idOf(list[i]);
    insertAll();
  }
  bool built() const { return m_storage != nullptr; }
  // The position of the first entry with this id (not 0), or kNone.
  size_t find(uint64_t id) const;

  struct Storage;

 private:
  uint64_t *prepare(size_t count);
  void insertAll();

  std::unique_ptr<Storage> m_storage;
  unsigned m_shift = 64;
};

// The name of a resource, as resNameLookup gives it, for the length of one
// request: an index of the replay's resource list, built at the first lookup
// for this object alone, answers every lookup, so a request that names many
// resources does not scan a long list for each.
class ResourceNames {
 public:
  std::string operator()(ResourceId id);

 private:
  const rdcarray<ResourceDescription> *m_list = nullptr;
  FirstPositionIndex m_index;
};

// The first texture of a list with an id, as a scan from the start finds it;
// indexed at the first lookup like ResourceNames. The list must outlive the object.
class TextureIndex {
 public:
  explicit TextureIndex(const rdcarray<TextureDescription> &textures) : m_textures(textures) {}
  const TextureDescription *first(ResourceId id);

 private:
  const rdcarray<TextureDescription> &m_textures;
  FirstPositionIndex m_index;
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
// none is a candidate. names and index (over the same list) may be shared with
// the rest of the request.
ResourceId pickPresentationColorTarget(const rdcarray<TextureDescription> &textures,
                                       ResourceNames *names = nullptr, TextureIndex *index = nullptr);
// The depth texture most likely to belong to color (a texture of the list, or null).
ResourceId pickPresentationDepthTarget(const rdcarray<TextureDescription> &textures,
                                       const TextureDescription *color, ResourceNames *names = nullptr);
