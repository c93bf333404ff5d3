#include "core/convert.h"
#include "core/session_state.h"
#include "inspect/inspect_shared.h"
#include "inspect/pipeline_shared.h"

namespace {
// Scanning the list costs about what building the index does; after this many
// scans the index is the cheaper way.
constexpr unsigned kScansBeforeIndex = 2;

size_t slotOf(uint64_t id, unsigned shift) { return size_t((id * 0x9E3779B97F4A7C15ull) >> shift); }
}  // namespace

std::string ResourceNames::operator()(ResourceId id) {
  if (id.isNull() || !g_replay) return std::string();
  if (!m_indexed) {
    if (m_scans < kScansBeforeIndex) {
      m_scans++;
      return resNameLookup(id);
    }
    buildIndex();
  }
  const size_t mask = m_slots.size() - 1;
  for (size_t i = slotOf(id.id, m_shift);; i = (i + 1) & mask) {
    if (m_slots[i].first == id.id) return rdcToStr(*m_slots[i].second);
    if (m_slots[i].first == 0) return std::string();
  }
}

void ResourceNames::buildIndex() {
  const rdcarray<ResourceDescription> &list = g_replay->GetResources();
  unsigned bits = 4;
  while ((size_t(1) << bits) < list.size() * 2) bits++;
  m_slots.assign(size_t(1) << bits, {0, nullptr});
  m_shift = 64 - bits;
  const size_t mask = m_slots.size() - 1;
  for (const ResourceDescription &r : list) {
    if (r.resourceId.isNull()) continue;
    for (size_t i = slotOf(r.resourceId.id, m_shift);; i = (i + 1) & mask) {
      if (m_slots[i].first == r.resourceId.id) break;  // the first entry of an id wins, as in a scan
      if (m_slots[i].first == 0) {
        m_slots[i] = {r.resourceId.id, &r.name};
        break;
      }
    }
  }
  m_indexed = true;
}
