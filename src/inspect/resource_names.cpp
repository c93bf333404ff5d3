// Lookups by id that answer as scans of a list from its start would, through
// an index built for one request.
#include "core/convert.h"
#include "core/session_state.h"
#include "inspect/pipeline_shared.h"

struct FirstPositionIndex::Storage {
  std::vector<uint64_t> ids;
  std::vector<uint32_t> slots;  // position + 1; 0 = empty
};

namespace {

// Storage of finished indexes, so the next request does not fault in fresh
// pages for the same sizes. Request thread only.
std::vector<std::unique_ptr<FirstPositionIndex::Storage>> &sparePool() {
  static std::vector<std::unique_ptr<FirstPositionIndex::Storage>> pool;
  return pool;
}

size_t slotOf(uint64_t id, unsigned shift) { return size_t((id * 0x9E3779B97F4A7C15ull) >> shift); }

}  // namespace

FirstPositionIndex::FirstPositionIndex() = default;

FirstPositionIndex::~FirstPositionIndex() {
  if (m_storage) sparePool().push_back(std::move(m_storage));
}

uint64_t *FirstPositionIndex::prepare(size_t count) {
  if (!m_storage) {
    auto &pool = sparePool();
    if (pool.empty()) {
      m_storage = std::make_unique<Storage>();
    } else {
      m_storage = std::move(pool.back());
      pool.pop_back();
    }
  }
  unsigned bits = 4;
  while ((size_t(1) << bits) < count * 2) bits++;
  m_shift = 64 - bits;
  m_storage->ids.resize(count);
  m_storage->slots.assign(size_t(1) << bits, 0);
  return m_storage->ids.data();
}

void FirstPositionIndex::insertAll() {
  const std::vector<uint64_t> &ids = m_storage->ids;
  std::vector<uint32_t> &slots = m_storage->slots;
  const size_t mask = slots.size() - 1;
  for (size_t pos = 0; pos < ids.size(); pos++) {
    const uint64_t id = ids[pos];
    if (id == 0) continue;
    for (size_t i = slotOf(id, m_shift);; i = (i + 1) & mask) {
      if (slots[i] == 0) {
        slots[i] = uint32_t(pos + 1);
        break;
      }
      if (ids[slots[i] - 1] == id) break;  // an earlier entry of this id stays
    }
  }
}

size_t FirstPositionIndex::find(uint64_t id) const {
  const std::vector<uint64_t> &ids = m_storage->ids;
  const std::vector<uint32_t> &slots = m_storage->slots;
  const size_t mask = slots.size() - 1;
  for (size_t i = slotOf(id, m_shift);; i = (i + 1) & mask) {
    if (slots[i] == 0) return kNone;
    if (ids[slots[i] - 1] == id) return slots[i] - 1;
  }
}

std::string ResourceNames::operator()(ResourceId id) {
  if (id.isNull() || !g_replay) return std::string();
  if (!m_index.built()) {
    m_list = &g_replay->GetResources();
    m_index.build(*m_list, [](const ResourceDescription &r) { return r.resourceId.id; });
  }
  size_t at = m_index.find(id.id);
  return at == FirstPositionIndex::kNone ? std::string() : rdcToStr((*m_list)[at].name);
}

const TextureDescription *TextureIndex::first(ResourceId id) {
  if (id.isNull()) {
    for (const TextureDescription &t : m_textures)
      if (t.resourceId == id) return &t;
    return nullptr;
  }
  if (!m_index.built()) m_index.build(m_textures, [](const TextureDescription &t) { return t.resourceId.id; });
  size_t at = m_index.find(id.id);
  return at == FirstPositionIndex::kNone ? nullptr : &m_textures[at];
}
