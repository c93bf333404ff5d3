// The samplers and stageResources sections: every distinct sampler object the
// event's sampler descriptors hold, and per bound stage what its shader
// declares, paired with the accesses and descriptors that use it.
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/convert.h"
#include "core/session_state.h"
#include "inspect/pipeline_sections.h"

// An unnamed block falls back by kind, and compileConstants is checked before bufferBacked. An
// unnamed buffer-backed block at position 2 becomes "Constant Buffer 2". An unnamed block that is
// neither gets "Uniforms" at any position.
std::string constantBlockName(const ConstantBlock &block, size_t position) {
  std::string name = rdcToStr(block.name);
  if (!name.empty()) return name;
  return block.compileConstants ? "Specialization Constants"
         : block.bufferBacked   ? "Constant Buffer " + std::to_string(position)
                                : "Uniforms";
}

namespace {

// tableText indexes these tables by the raw filter and address-mode values, so their order must
// follow those enums' numbering.
const char *const kFilters[] = {"None", "Point", "Linear", "Cubic", "Anisotropic"};
const char *const kAddressModes[] = {"Wrap", "Mirror", "MirrorOnce", "ClampEdge", "ClampBorder"};

// Describes exactly one descriptor at the access's own byte offset and size. The type is a
// parameter because sampler fetches ask for the Sampler type whatever type the access has.
DescriptorRange singleRange(const DescriptorAccess &a, DescriptorType type) {
  DescriptorRange r;
  r.offset = a.byteOffset;
  r.descriptorSize = a.byteSize;
  r.count = 1;
  r.type = type;
  return r;
}

// The sampler state keys, in two runs: the entries interleave other keys
// between them.
void writeAddressModes(JsonWriter &w, const SamplerDescriptor &s) {
  // Kept apart from the other sampler keys so callers can write addressU to addressW before
  // arrayElement and keep every object's keys in alphabetical order.
  w.member("addressU", tableText(kAddressModes, uint8_t(s.addressU)))
      .member("addressV", tableText(kAddressModes, uint8_t(s.addressV)))
      .member("addressW", tableText(kAddressModes, uint8_t(s.addressW)));
}

void writeCompareAndFilters(JsonWriter &w, const SamplerDescriptor &s) {
  // compareEnable has no field of its own; it is derived from compareFunction's raw value alone.
  w.member("compareEnable", uint8_t(s.compareFunction) != 1)
      .member("compareFunc", compareFunctionText(uint8_t(s.compareFunction)))
      .member("magFilter", tableText(kFilters, uint8_t(s.filter.magnify)))
      .member("maxAnisotropy", double(s.maxAnisotropy))
      .member("maxLOD", double(s.maxLOD))
      .member("minFilter", tableText(kFilters, uint8_t(s.filter.minify)))
      .member("minLOD", double(s.minLOD))
      .member("mipBias", double(s.mipBias))
      .member("mipFilter", tableText(kFilters, uint8_t(s.filter.mip)));
}

// Descriptor fetches of single accesses, each cached under the access's
// position once it succeeded.
class AccessDescriptors {
 public:
  // Holds the access array by reference, so the array must outlive this object. Both caches are
  // sized once to the access count and indexed by access position.
  explicit AccessDescriptors(const rdcarray<DescriptorAccess> &accesses)
      : m_accesses(accesses), m_descriptors(accesses.size()), m_samplers(accesses.size()) {}

  bool fetch(size_t position, Descriptor &out) {
    // Positions past the end, and accesses with no descriptor store, fail without a replay call.
    // Only successful fetches are cached, so a failed position is asked again on every call.
    if (position >= m_accesses.size() || m_accesses[position].descriptorStore.isNull()) return false;
    if (const std::optional<Descriptor> &kept = m_descriptors[position]) {
      out = *kept;
      return true;
    }
    const DescriptorAccess &a = m_accesses[position];
    m_range.clear();  // one range, its storage kept from fetch to fetch
    m_range.push_back(singleRange(a, a.type));
    // One replay call per uncached position; an empty reply counts as failure and leaves the cache
    // slot empty.
    rdcarray<Descriptor> got = g_replay->GetDescriptors(a.descriptorStore, m_range);
    if (got.empty()) return false;
    out = *(m_descriptors[position] = got[0]);
    return true;
  }

  bool fetch(size_t position, SamplerDescriptor &out) {
    if (position >= m_accesses.size() || m_accesses[position].descriptorStore.isNull()) return false;
    if (const std::optional<SamplerDescriptor> &kept = m_samplers[position]) {
      out = *kept;
      return true;
    }
    const DescriptorAccess &a = m_accesses[position];
    m_range.clear();
    // Plain and sampler descriptors have separate caches, so the same position can be fetched both
    // ways. This range always asks for the Sampler type.
    m_range.push_back(singleRange(a, DescriptorType::Sampler));
    rdcarray<SamplerDescriptor> got = g_replay->GetSamplerDescriptors(a.descriptorStore, m_range);
    if (got.empty()) return false;
    out = *(m_samplers[position] = got[0]);
    return true;
  }

 private:
  const rdcarray<DescriptorAccess> &m_accesses;
  std::vector<std::optional<Descriptor>> m_descriptors;  // by access position
  std::vector<std::optional<SamplerDescriptor>> m_samplers;
  rdcarray<DescriptorRange> m_range;
};

// The binding keys every stage entry has, in two runs like the sampler state's.
void writeBindingStart(JsonWriter &w, uint32_t arraySize, const DescriptorAccess *access) {
  // Without an access, as for a declaration nothing uses, arrayElement is 0.
  w.member("arrayElement", access ? access->arrayElement : 0u).member("bindArraySize", arraySize);
}

void writeBindingEnd(JsonWriter &w, uint32_t slot, uint32_t space, const DescriptorAccess *access) {
  // slot and space come from the declaration's fixed binding, not from the access;
  // staticallyUnused is false when there is no access.
  w.member("slot", slot).member("space", space).member("staticallyUnused", access ? access->staticallyUnused : false);
}

void writeStageEntry(JsonWriter &w, const ShaderResource &res, size_t position, const DescriptorAccess *access,
                     const Descriptor *desc, ResourceNames &names) {
  // An entry counts as bound only when a descriptor was fetched and it names a resource.
  // byteOffset and byteSize are also left out when they are zero.
  const bool bound = desc && !desc->resource.isNull();
  w.beginObject();
  writeBindingStart(w, res.bindArraySize, access);
  w.member("bindingIndex", position);
  if (bound && desc->byteOffset != 0) w.member("byteOffset", desc->byteOffset);
  if (bound && desc->byteSize != 0) w.member("byteSize", desc->byteSize);
  w.member("hasSampler", res.hasSampler).member("inputAttachment", res.isInputAttachment);
  w.member("kind", res.isTexture ? "Texture" : "Buffer");
  std::string name = rdcToStr(res.name);
  // An unnamed declaration gets a kind word plus its position. For example, an unnamed texture at
  // position 4 is "Texture 4", and any other unnamed resource there is "Resource 4".
  w.member("name", name.empty() ? (res.isTexture ? "Texture " : "Resource ") + std::to_string(position) : name);
  if (bound) w.member("resourceId", idText(desc->resource)).member("resourceName", names(desc->resource));
  writeBindingEnd(w, res.fixedBindNumber, res.fixedBindSetOrSpace, access);
  w.endObject();
}

void writeStageEntry(JsonWriter &w, const ShaderSampler &samp, size_t position, const DescriptorAccess *access,
                     const SamplerDescriptor *desc, ResourceNames &names) {
  w.beginObject();
  // Address modes go before arrayElement and the filter keys go after bindingIndex, so the keys
  // stay alphabetical. With no fetched descriptor, every sampler-state key is left out.
  if (desc) writeAddressModes(w, *desc);
  writeBindingStart(w, samp.bindArraySize, access);
  w.member("bindingIndex", position);
  if (desc) writeCompareAndFilters(w, *desc);
  std::string name = rdcToStr(samp.name);
  w.member("name", name.empty() ? "Sampler " + std::to_string(position) : name);
  if (desc && !desc->object.isNull())
    w.member("resourceId", idText(desc->object)).member("resourceName", names(desc->object));
  writeBindingEnd(w, samp.fixedBindNumber, samp.fixedBindSetOrSpace, access);
  w.endObject();
}

void writeStageEntry(JsonWriter &w, const ConstantBlock &block, size_t position, const DescriptorAccess *access,
                     const Descriptor *desc, ResourceNames &names) {
  const bool bound = desc && !desc->resource.isNull();
  w.beginObject();
  writeBindingStart(w, block.bindArraySize, access);
  // boundByteSize is the fetched descriptor's size, distinct from byteSize, which is the size the
  // shader declares for the block.
  if (bound && desc->byteSize != 0) w.member("boundByteSize", desc->byteSize);
  w.member("bufferBacked", block.bufferBacked);
  if (bound) w.member("bufferResourceId", idText(desc->resource)).member("bufferResourceName", names(desc->resource));
  if (bound && desc->byteOffset != 0) w.member("byteOffset", desc->byteOffset);
  w.member("byteSize", block.byteSize)
      .member("cbufferIndex", position)
      .member("compileConstants", block.compileConstants)
      .member("inlineDataBytes", block.inlineDataBytes);
  w.member("name", constantBlockName(block, position));
  writeBindingEnd(w, block.fixedBindNumber, block.fixedBindSetOrSpace, access);
  w.member("variablesCount", block.variables.size());
  w.endObject();
}

// The accesses a declaration gets: of the stage, of the kind, naming its position; in access order.
class DeclarationUses {
 public:
  // clang-format off
  enum Kind { kResource, kSampler, kConstantBlock };
  // clang-format on

  explicit DeclarationUses(const rdcarray<DescriptorAccess> &accesses) {
    // One pass groups access positions by stage, kind and declaration index. isReadOnlyKind is
    // tested first, so any type it accepts counts as a resource, and a type matching none of the
    // three kinds is dropped.
    for (size_t p = 0; p < accesses.size(); p++) {
      const DescriptorAccess &a = accesses[p];
      int kind = isReadOnlyKind(a.type)                     ? kResource
                 : a.type == DescriptorType::Sampler        ? kSampler
                 : a.type == DescriptorType::ConstantBuffer ? kConstantBlock
                                                            : -1;
      if (kind >= 0) m_uses[key(a.stage, Kind(kind), a.index)].push_back(p);
    }
  }

  const std::vector<size_t> &of(ShaderStage stage, Kind kind, size_t position) const {
    static const std::vector<size_t> none;
    if (position > 0xFFFF) return none;  // an access names at most position 65535
    auto it = m_uses.find(key(stage, kind, uint16_t(position)));
    return it == m_uses.end() ? none : it->second;
  }

 private:
  static uint32_t key(ShaderStage stage, Kind kind, uint16_t index) {
    // The stage goes in the top 8 bits, the kind in bits 16 to 23 and the index in the low 16. For
    // example, a stage of value 2 with kSampler and index 5 gives 0x02010005.
    return (uint32_t(uint8_t(stage)) << 24) | (uint32_t(kind) << 16) | index;
  }
  std::unordered_map<uint32_t, std::vector<size_t>> m_uses;
};

// The entries of the stages' declarations, from one request's accesses.
struct StageEntries {
  // References into one request's locals; the struct owns nothing and must not outlive them.
  const rdcarray<DescriptorAccess> &accesses;
  const DeclarationUses &uses;
  AccessDescriptors &descriptors;
  ResourceNames &names;

  // One entry per access that uses a declaration, with the descriptor that
  // access holds, or one unbound entry for a declaration no access uses.
  template <typename DescriptorT, typename Declaration>
  void write(JsonWriter &w, ShaderStage stage, DeclarationUses::Kind kind, const rdcarray<Declaration> &declarations) {
    // Declarations are visited in declaration order, and each one's accesses in access order. A
    // declaration used through several array elements therefore yields several consecutive
    // entries.
    for (size_t i = 0; i < declarations.size(); i++) {
      const std::vector<size_t> &taken = uses.of(stage, kind, i);
      for (size_t p : taken) {
        DescriptorT d;
        // A failed fetch still writes the entry, carrying its access's binding fields but no
        // descriptor fields.
        const bool ok = descriptors.fetch(p, d);
        writeStageEntry(w, declarations[i], i, &accesses[p], ok ? &d : nullptr, names);
      }
      // A declaration with no accesses still appears once, with arrayElement 0 and
      // staticallyUnused false.
      if (taken.empty()) writeStageEntry(w, declarations[i], i, nullptr, nullptr, names);
    }
  }
};

}  // namespace

void writeSamplers(JsonWriter &w, PipelineRequest &req) {
  rdcarray<DescriptorAccess> accesses = g_replay->GetDescriptorAccess();
  // std::map keys by descriptor store id, so stores are visited in ascending id order and each
  // store's ranges go to the replay in one call.
  std::map<uint64_t, rdcarray<DescriptorRange>> ranges;
  std::map<uint64_t, std::vector<size_t>> users;
  for (size_t p = 0; p < accesses.size(); p++) {
    const DescriptorAccess &a = accesses[p];
    // Only accesses of Sampler type that have a descriptor store are gathered.
    if (a.type != DescriptorType::Sampler || a.descriptorStore.isNull()) continue;
    ranges[a.descriptorStore.id].push_back(singleRange(a, DescriptorType::Sampler));
    users[a.descriptorStore.id].push_back(p);
  }

  w.beginArray();
  SeenIds listed;
  for (const auto &[store, storeRanges] : ranges) {
    rdcarray<SamplerDescriptor> got = g_replay->GetSamplerDescriptors(ResourceId(store), storeRanges);
    // n is capped by both the reply's length and the number of accesses gathered for this store.
    const size_t n = std::min(got.size(), users[store].size());
    for (size_t i = 0; i < n; i++) {
      const SamplerDescriptor &s = got[i];
      // A sampler object already listed is skipped, so it appears once however many accesses share
      // it. Descriptors with a null object are never deduplicated and each one gets its own entry.
      if (!s.object.isNull() && !listed.insert(s.object.id)) continue;
      w.beginObject();
      writeAddressModes(w, s);
      writeCompareAndFilters(w, s);
      w.member("name", req.names(s.object)).member("resourceId", s.object.id);
      w.endObject();
    }
  }
  w.endArray();
}

void writeStageResources(JsonWriter &w, PipelineRequest &req) {
  std::vector<BoundShaderStage> stages = collectBoundShaderStages();
  rdcarray<DescriptorAccess> accesses = g_replay->GetDescriptorAccess();
  // Both helpers read this local access list by reference and serve every stage, so fetched
  // descriptors are reused across stages.
  AccessDescriptors descriptors(accesses);
  DeclarationUses uses(accesses);
  StageEntries entries{accesses, uses, descriptors, req.names};

  SortedMembers out;
  // The three lists of a stage, written in the order their descriptors are fetched.
  std::string textures, samplers, blocks;
  for (const BoundShaderStage &st : stages) {
    textures.clear();
    samplers.clear();
    blocks.clear();
    // Each list is built in its own string because the fetch order (textures, then samplers, then
    // blocks) differs from the alphabetical key order (constantBlocks, samplers, textures).
    // rawValue splices the finished arrays in.
    JsonWriter tw(textures), sw(samplers), bw(blocks);
    tw.beginArray();
    sw.beginArray();
    bw.beginArray();
    // A stage without reflection still gets three empty arrays and hasReflection false.
    if (const ShaderReflection *refl = st.reflection) {
      entries.write<Descriptor>(tw, st.stage, DeclarationUses::kResource, refl->readOnlyResources);
      entries.write<SamplerDescriptor>(sw, st.stage, DeclarationUses::kSampler, refl->samplers);
      entries.write<Descriptor>(bw, st.stage, DeclarationUses::kConstantBlock, refl->constantBlocks);
    }
    tw.endArray();
    sw.endArray();
    bw.endArray();
    JsonWriter &e = out.add(st.name);
    e.beginObject()
        .key("constantBlocks")
        .rawValue(blocks)
        .member("entryPoint", st.entryPoint)
        .member("hasReflection", st.reflection != nullptr)
        .key("samplers")
        .rawValue(samplers)
        .member("shaderResourceId", idText(st.shader))
        .member("stage", st.name)
        .key("textures")
        .rawValue(textures)
        .endObject();
  }
  out.writeTo(w);
}
