// The boundTextures section: the textures the event's shaders read through
// descriptors, each listed once. Descriptor contents are read in batches: one
// library call per run of accesses sharing a store, one range per run of
// adjacent descriptors of one size and type.
#include <cstdio>
#include <vector>

#include "core/session_state.h"
#include "inspect/pipeline_sections.h"

namespace {

// Stage filter: the compute stage for a compute event, every graphics stage
// (task and mesh included) otherwise.
bool stageQualifies(ShaderStage stage, bool computeEvent) {
  const uint8_t s = uint8_t(stage);
  return computeEvent ? s == 5 : (s <= 7 && s != 5);
}

class BoundTextureList {
 public:
  BoundTextureList(TextureIndex &textures, ResourceNames &names) : m_textures(textures), m_names(names) {}

  // Refuses 0, an id no texture of the capture has, and an id already listed.
  void addBoundTexture(ResourceId id) {
    if (id.isNull() || !m_textures.first(id)) return;
    if (!m_listed.insert(id.id)) return;
    std::string text = idText(id);
    m_ids.push_back(text);
    std::string name = m_names(id);
    m_display.push_back(name.empty() ? text : std::move(name));
  }

  std::string displayNames() const {
    std::string out;
    for (const std::string &n : m_display) {
      if (!out.empty()) out += ", ";
      out += n;
    }
    return out;
  }
  void writeTo(JsonWriter &w) const {
    w.beginArray();
    for (const std::string &id : m_ids) w.value(id);
    w.endArray();
  }

 private:
  TextureIndex &m_textures;
  ResourceNames &m_names;
  std::vector<std::string> m_ids;
  SeenIds m_listed;
  std::vector<std::string> m_display;
};

// Reads the descriptors of the accesses in batches and pairs each access with
// its own: the k-th descriptor a batch returns belongs to the batch's k-th access.
class DescriptorBatcher {
 public:
  explicit DescriptorBatcher(const rdcarray<DescriptorAccess> &accesses) : m_accesses(accesses) {
    m_collected.reserve(accesses.size());
    m_where.assign(accesses.size(), Slot{});
  }

  void run() {
    for (size_t i = 0; i < m_accesses.size(); i++) {
      const DescriptorAccess &a = m_accesses[i];
      if (a.descriptorStore.isNull()) {
        flushDescriptorBatch();
        m_store = ResourceId();
        continue;
      }
      if (a.descriptorStore != m_store) {
        flushDescriptorBatch();
        m_store = a.descriptorStore;
        m_pending.clear();
        m_pending.push_back(rangeOf(a));
        m_batches.push_back(Batch{});
        m_taken = 0;
      } else {
        DescriptorRange &last = m_pending.back();
        if (last.descriptorSize == a.byteSize && uint32_t(last.offset + last.descriptorSize * last.count) == a.byteOffset &&
            last.type == a.type)
          last.count++;
        else
          m_pending.push_back(rangeOf(a));
      }
      m_where[i] = Slot{int64_t(m_batches.size()) - 1, m_taken++};
    }
    flushDescriptorBatch();
  }

  // The descriptor paired with access i, or null.
  const Descriptor *descriptorOf(size_t i) const {
    const Slot &s = m_where[i];
    if (s.batch < 0) return nullptr;
    const Batch &b = m_batches[size_t(s.batch)];
    if (s.k >= b.returned) return nullptr;
    return &m_collected[b.start + s.k];
  }

 private:
  struct Slot {
    int64_t batch = -1;
    size_t k = 0;
  };
  struct Batch {
    size_t start = 0;
    size_t returned = 0;
  };

  static DescriptorRange rangeOf(const DescriptorAccess &a) {
    DescriptorRange r;
    r.offset = a.byteOffset;
    r.descriptorSize = a.byteSize;
    r.count = 1;
    r.type = a.type;
    return r;
  }

  // Sends the pending ranges of the current store; nothing for store 0. The
  // pending ranges stay until the next store starts afresh.
  void flushDescriptorBatch() {
    if (m_store.isNull()) return;
    rdcarray<Descriptor> got = g_replay->GetDescriptors(m_store, m_pending);
    Batch &b = m_batches.back();
    b.start = m_collected.size();
    b.returned = got.size();
    for (const Descriptor &d : got) m_collected.push_back(d);
    m_store = ResourceId();
  }

  const rdcarray<DescriptorAccess> &m_accesses;
  std::vector<Descriptor> m_collected;
  std::vector<Slot> m_where;
  std::vector<Batch> m_batches;
  ResourceId m_store;
  rdcarray<DescriptorRange> m_pending;
  size_t m_taken = 0;
};

}  // namespace

void writeBoundTextures(JsonWriter &w, PipelineRequest &req) {
  BoundTextureList list(*req.textureIndex, req.names);
  if (req.copyOrClear) {
    list.addBoundTexture(req.action->copySource);
  } else {
    rdcarray<DescriptorAccess> accesses = g_replay->GetDescriptorAccess();
    DescriptorBatcher batcher(accesses);
    batcher.run();
    for (size_t i = 0; i < accesses.size(); i++) {
      const DescriptorAccess &a = accesses[i];
      const Descriptor *d = batcher.descriptorOf(i);
      if (!d || !stageQualifies(a.stage, req.computeEvent) || !isReadOnlyKind(a.type) || a.staticallyUnused) continue;
      list.addBoundTexture(d->resource);
    }
  }
  std::fprintf(stderr, "[tavrix] getPipelineState(event=%u): boundTextures=[%s]\n", req.eventId,
               list.displayNames().c_str());
  list.writeTo(w);
}
