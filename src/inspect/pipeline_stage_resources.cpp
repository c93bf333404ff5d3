// The samplers and stageResources sections: every distinct sampler object the
// event's sampler descriptors hold, and per bound stage what its shader
// declares, paired with the accesses and descriptors that use it.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "core/convert.h"
#include "core/session_state.h"
#include "inspect/pipeline_sections.h"

namespace {

const char *const kFilters[] = {"None", "Point", "Linear", "Cubic", "Anisotropic"};
const char *const kAddressModes[] = {"Wrap", "Mirror", "MirrorOnce", "ClampEdge", "ClampBorder"};
const char *const kCompareFunctions[] = {"Never",   "Always",       "Less",  "LessEqual",
                                         "Greater", "GreaterEqual", "Equal", "NotEqual"};

bool isReadOnlyKind(DescriptorType type) {
  switch (uint8_t(type)) {
    case 3: case 4: case 5: case 6: case 10: return true;
    default: return false;
  }
}

DescriptorRange singleRange(const DescriptorAccess &a, DescriptorType type) {
  DescriptorRange r;
  r.offset = a.byteOffset;
  r.descriptorSize = a.byteSize;
  r.count = 1;
  r.type = type;
  return r;
}

// The sampler state keys shared by the top-level and the stage entries.
void samplerStateToJson(const SamplerDescriptor &s, json &out) {
  out["minFilter"] = tableText(kFilters, uint8_t(s.filter.minify));
  out["magFilter"] = tableText(kFilters, uint8_t(s.filter.magnify));
  out["mipFilter"] = tableText(kFilters, uint8_t(s.filter.mip));
  out["addressU"] = tableText(kAddressModes, uint8_t(s.addressU));
  out["addressV"] = tableText(kAddressModes, uint8_t(s.addressV));
  out["addressW"] = tableText(kAddressModes, uint8_t(s.addressW));
  out["compareEnable"] = uint8_t(s.compareFunction) != 1;
  out["compareFunc"] = tableText(kCompareFunctions, uint8_t(s.compareFunction));
  out["maxAnisotropy"] = double(s.maxAnisotropy);
  out["minLOD"] = double(s.minLOD);
  out["maxLOD"] = double(s.maxLOD);
  out["mipBias"] = double(s.mipBias);
}

// Descriptor fetches of single accesses, each cached under the access's
// position once it succeeded.
class AccessDescriptors {
 public:
  explicit AccessDescriptors(const rdcarray<DescriptorAccess> &accesses) : m_accesses(accesses) {}

  bool fetchAccessDescriptor(size_t position, Descriptor &out) {
    if (auto it = m_descriptors.find(position); it != m_descriptors.end()) {
      out = it->second;
      return true;
    }
    if (position >= m_accesses.size() || m_accesses[position].descriptorStore.isNull()) return false;
    const DescriptorAccess &a = m_accesses[position];
    rdcarray<DescriptorRange> ranges;
    ranges.push_back(singleRange(a, a.type));
    rdcarray<Descriptor> got = g_replay->GetDescriptors(a.descriptorStore, ranges);
    if (got.empty()) return false;
    out = m_descriptors[position] = got[0];
    return true;
  }

  bool fetchSamplerDescriptor(size_t position, SamplerDescriptor &out) {
    if (auto it = m_samplers.find(position); it != m_samplers.end()) {
      out = it->second;
      return true;
    }
    if (position >= m_accesses.size() || m_accesses[position].descriptorStore.isNull()) return false;
    const DescriptorAccess &a = m_accesses[position];
    rdcarray<DescriptorRange> ranges;
    ranges.push_back(singleRange(a, DescriptorType::Sampler));
    rdcarray<SamplerDescriptor> got = g_replay->GetSamplerDescriptors(a.descriptorStore, ranges);
    if (got.empty()) return false;
    out = m_samplers[position] = got[0];
    return true;
  }

 private:
  const rdcarray<DescriptorAccess> &m_accesses;
  std::unordered_map<size_t, Descriptor> m_descriptors;
  std::unordered_map<size_t, SamplerDescriptor> m_samplers;
};

void bindData(json &e, uint32_t slot, uint32_t space, uint32_t arraySize, const DescriptorAccess *access) {
  e["slot"] = slot;
  e["space"] = space;
  e["bindArraySize"] = arraySize;
  e["arrayElement"] = access ? access->arrayElement : 0u;
  e["staticallyUnused"] = access ? access->staticallyUnused : false;
}

void appendStageResource(json &list, const ShaderResource &res, size_t position, const DescriptorAccess *access,
                         const Descriptor *desc, ResourceNames &names) {
  json e = json::object();
  std::string name = rdcToStr(res.name);
  e["name"] = name.empty() ? (res.isTexture ? "Texture " : "Resource ") + std::to_string(position) : name;
  e["bindingIndex"] = position;
  bindData(e, res.fixedBindNumber, res.fixedBindSetOrSpace, res.bindArraySize, access);
  e["kind"] = res.isTexture ? "Texture" : "Buffer";
  e["hasSampler"] = res.hasSampler;
  e["inputAttachment"] = res.isInputAttachment;
  if (desc && !desc->resource.isNull()) {
    e["resourceId"] = idText(desc->resource);
    e["resourceName"] = names(desc->resource);
    if (desc->byteOffset != 0) e["byteOffset"] = desc->byteOffset;
    if (desc->byteSize != 0) e["byteSize"] = desc->byteSize;
  }
  list.push_back(std::move(e));
}

void appendStageSampler(json &list, const ShaderSampler &samp, size_t position, const DescriptorAccess *access,
                        const SamplerDescriptor *desc, ResourceNames &names) {
  json e = json::object();
  std::string name = rdcToStr(samp.name);
  e["name"] = name.empty() ? "Sampler " + std::to_string(position) : name;
  e["bindingIndex"] = position;
  bindData(e, samp.fixedBindNumber, samp.fixedBindSetOrSpace, samp.bindArraySize, access);
  if (desc) {
    samplerStateToJson(*desc, e);
    if (!desc->object.isNull()) {
      e["resourceId"] = idText(desc->object);
      e["resourceName"] = names(desc->object);
    }
  }
  list.push_back(std::move(e));
}

void appendStageConstantBlock(json &list, const ConstantBlock &block, size_t position, const DescriptorAccess *access,
                              const Descriptor *desc, ResourceNames &names) {
  json e = json::object();
  std::string name = rdcToStr(block.name);
  if (name.empty())
    name = block.compileConstants ? "Specialization Constants"
           : block.bufferBacked   ? "Constant Buffer " + std::to_string(position)
                                  : "Uniforms";
  e["name"] = std::move(name);
  e["cbufferIndex"] = position;
  bindData(e, block.fixedBindNumber, block.fixedBindSetOrSpace, block.bindArraySize, access);
  e["byteSize"] = block.byteSize;
  e["bufferBacked"] = block.bufferBacked;
  e["inlineDataBytes"] = block.inlineDataBytes;
  e["compileConstants"] = block.compileConstants;
  e["variablesCount"] = block.variables.size();
  if (desc && !desc->resource.isNull()) {
    e["bufferResourceId"] = idText(desc->resource);
    e["bufferResourceName"] = names(desc->resource);
    if (desc->byteOffset != 0) e["byteOffset"] = desc->byteOffset;
    if (desc->byteSize != 0) e["boundByteSize"] = desc->byteSize;
  }
  list.push_back(std::move(e));
}

// The accesses a declaration gets: of the stage, of the kind, naming its position; in access order.
class DeclarationUses {
 public:
  enum Kind { kResource, kSampler, kConstantBlock };

  explicit DeclarationUses(const rdcarray<DescriptorAccess> &accesses) {
    for (size_t p = 0; p < accesses.size(); p++) {
      const DescriptorAccess &a = accesses[p];
      int kind = isReadOnlyKind(a.type) ? kResource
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
    return (uint32_t(uint8_t(stage)) << 24) | (uint32_t(kind) << 16) | index;
  }
  std::unordered_map<uint32_t, std::vector<size_t>> m_uses;
};

}  // namespace

json buildSamplers(PipelineRequest &req) {
  rdcarray<DescriptorAccess> accesses = g_replay->GetDescriptorAccess();
  std::map<uint64_t, rdcarray<DescriptorRange>> ranges;
  std::map<uint64_t, std::vector<size_t>> users;
  for (size_t p = 0; p < accesses.size(); p++) {
    const DescriptorAccess &a = accesses[p];
    if (a.type != DescriptorType::Sampler || a.descriptorStore.isNull()) continue;
    ranges[a.descriptorStore.id].push_back(singleRange(a, DescriptorType::Sampler));
    users[a.descriptorStore.id].push_back(p);
  }

  json out = json::array();
  std::unordered_map<uint64_t, bool> listed;
  for (const auto &[store, storeRanges] : ranges) {
    rdcarray<SamplerDescriptor> got = g_replay->GetSamplerDescriptors(ResourceId(store), storeRanges);
    const size_t n = std::min(got.size(), users[store].size());
    for (size_t i = 0; i < n; i++) {
      const SamplerDescriptor &s = got[i];
      if (!s.object.isNull()) {
        if (listed.count(s.object.id)) continue;
        listed[s.object.id] = true;
      }
      json e = json::object();
      e["resourceId"] = s.object.id;
      e["name"] = req.names(s.object);
      samplerStateToJson(s, e);
      out.push_back(std::move(e));
    }
  }
  return out;
}

json buildStageResources(PipelineRequest &req) {
  std::vector<BoundShaderStage> stages = collectBoundShaderStages();
  rdcarray<DescriptorAccess> accesses = g_replay->GetDescriptorAccess();
  AccessDescriptors fetch(accesses);
  DeclarationUses uses(accesses);

  json out = json::object();
  for (const BoundShaderStage &st : stages) {
    json entry = json::object();
    entry["stage"] = st.name;
    entry["shaderResourceId"] = idText(st.shader);
    entry["entryPoint"] = st.entryPoint;
    entry["hasReflection"] = st.reflection != nullptr;
    json textures = json::array(), samplers = json::array(), blocks = json::array();
    if (const ShaderReflection *refl = st.reflection) {
      for (size_t i = 0; i < refl->readOnlyResources.size(); i++) {
        const std::vector<size_t> &taken = uses.of(st.stage, DeclarationUses::kResource, i);
        for (size_t p : taken) {
          Descriptor d;
          bool ok = fetch.fetchAccessDescriptor(p, d);
          appendStageResource(textures, refl->readOnlyResources[i], i, &accesses[p], ok ? &d : nullptr, req.names);
        }
        if (taken.empty()) appendStageResource(textures, refl->readOnlyResources[i], i, nullptr, nullptr, req.names);
      }
      for (size_t i = 0; i < refl->samplers.size(); i++) {
        const std::vector<size_t> &taken = uses.of(st.stage, DeclarationUses::kSampler, i);
        for (size_t p : taken) {
          SamplerDescriptor d;
          bool ok = fetch.fetchSamplerDescriptor(p, d);
          appendStageSampler(samplers, refl->samplers[i], i, &accesses[p], ok ? &d : nullptr, req.names);
        }
        if (taken.empty()) appendStageSampler(samplers, refl->samplers[i], i, nullptr, nullptr, req.names);
      }
      for (size_t i = 0; i < refl->constantBlocks.size(); i++) {
        const std::vector<size_t> &taken = uses.of(st.stage, DeclarationUses::kConstantBlock, i);
        for (size_t p : taken) {
          Descriptor d;
          bool ok = fetch.fetchAccessDescriptor(p, d);
          appendStageConstantBlock(blocks, refl->constantBlocks[i], i, &accesses[p], ok ? &d : nullptr, req.names);
        }
        if (taken.empty()) appendStageConstantBlock(blocks, refl->constantBlocks[i], i, nullptr, nullptr, req.names);
      }
    }
    entry["textures"] = std::move(textures);
    entry["samplers"] = std::move(samplers);
    entry["constantBlocks"] = std::move(blocks);
    out[st.name] = std::move(entry);
  }
  return out;
}
