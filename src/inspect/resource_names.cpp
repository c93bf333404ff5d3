// Lookups by id that answer as scans of a list from its start would, through
// indexes of the replay's resource and texture lists built once per replay.
#include "core/convert.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"
#include "inspect/pipeline_shared.h"

namespace {

size_t slotOf(uint64_t id, unsigned shift) { return size_t((id * 0x9E3779B97F4A7C15ull) >> shift); }

// An index of one of the replay's lists, with the list it was built from.
// Request thread only.
struct KeptIndex {
  const void *data = nullptr;
  size_t size = 0;
  FirstPositionIndex index;

  // The index of list, built unless it is the list of the last build.
  template <typename List, typename IdOf>
  const FirstPositionIndex &of(const List &list, IdOf idOf) {
    if (!index.built() || data != list.data() || size != list.size()) {
      index.build(list, idOf);
      data = list.data();
      size = list.size();
    }
    return index;
  }
  void clear() {
    data = nullptr;
    size = 0;
    index.clear();
  }
};

KeptIndex g_resourceIndex;
KeptIndex g_textureIndex;

}  // namespace

void FirstPositionIndex::insertAll() {
  unsigned bits = 4;
  while ((size_t(1) << bits) < m_ids.size() * 2) bits++;
  m_shift = 64 - bits;
  m_slots.assign(size_t(1) << bits, 0);
  const size_t mask = m_slots.size() - 1;
  for (size_t pos = 0; pos < m_ids.size(); pos++) {
    const uint64_t id = m_ids[pos];
    if (id == 0) continue;
    for (size_t i = slotOf(id, m_shift);; i = (i + 1) & mask) {
      if (m_slots[i] == 0) {
        m_slots[i] = uint32_t(pos + 1);
        break;
      }
      if (m_ids[m_slots[i] - 1] == id) break;  // an earlier entry of this id stays
    }
  }
  m_built = true;
}

void FirstPositionIndex::clear() {
  m_ids = {};
  m_slots = {};
  m_built = false;
}

size_t FirstPositionIndex::find(uint64_t id) const {
  const size_t mask = m_slots.size() - 1;
  for (size_t i = slotOf(id, m_shift);; i = (i + 1) & mask) {
    if (m_slots[i] == 0) return kNone;
    if (m_ids[m_slots[i] - 1] == id) return m_slots[i] - 1;
  }
}

void ResourceNames::askForList() {
  if (m_index || !g_replay) return;
  m_list = &g_replay->GetResources();
  m_index = &g_resourceIndex.of(*m_list, [](const ResourceDescription &r) { return r.resourceId.id; });
}

std::string ResourceNames::operator()(ResourceId id) {
  if (id.isNull() || !g_replay) return std::string();
  askForList();
  size_t at = m_index->find(id.id);
  return at == FirstPositionIndex::kNone ? std::string() : rdcToStr((*m_list)[at].name);
}

const TextureDescription *TextureIndex::first(ResourceId id) {
  if (id.isNull()) {
    for (const TextureDescription &t : m_textures)
      if (t.resourceId == id) return &t;
    return nullptr;
  }
  if (!m_index) m_index = &g_textureIndex.of(m_textures, [](const TextureDescription &t) { return t.resourceId.id; });
  size_t at = m_index->find(id.id);
  return at == FirstPositionIndex::kNone ? nullptr : &m_textures[at];
}

std::string resNameLookup(ResourceId id) { return ResourceNames()(id); }

void dropReplayIndexes() {
  g_resourceIndex.clear();
  g_textureIndex.clear();
  forgetPresentationTargets();
}
