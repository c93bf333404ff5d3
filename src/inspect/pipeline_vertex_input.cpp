// The vertexInput section: vertex and index buffers, topology, primitive
// restart and the vertex attributes, from whichever API states the event has.
#include "core/convert.h"
#include "inspect/inspect_shared.h"
#include "inspect/pipeline_sections.h"

namespace {

const char *topologyName(Topology topology) {
  switch (uint32_t(topology)) {
    case 0: return "Unknown";
    case 1: return "PointList";
    case 2: return "LineList";
    case 3: return "LineStrip";
    case 5: return "TriangleList";
    case 6: return "TriangleStrip";
    case 8: return "LineListAdj";
    case 9: return "LineStripAdj";
    case 10: return "TriangleListAdj";
    case 11: return "TriangleStripAdj";
    case 12: return "PatchList";
    default: return "Other";
  }
}

struct VertexInput {
  json vertexBuffers = json::array();
  json attributes = json::array();
  ResourceId indexBuffer;
  uint32_t indexStride = 0;
  const char *topology = nullptr;
  bool primitiveRestart = false;
  uint64_t restartIndex = 0;

  void addVertexBuffer(ResourceId id, uint32_t stride, uint64_t offset) {
    if (id.isNull()) return;
    vertexBuffers.push_back({{"resourceId", id.id}, {"stride", stride}, {"offset", offset}});
  }
  template <typename Location>
  void addAttribute(std::string name, Location location, uint32_t slot, const ResourceFormat &format,
                    uint32_t offset, bool enabled, bool perInstance, uint32_t instanceRate, bool used) {
    json a = json::object();
    a["name"] = std::move(name);
    a["location"] = location;
    a["slot"] = slot;
    a["format"] = formatToStr(format);
    a["offset"] = offset;
    a["enabled"] = enabled;
    a["perInstance"] = perInstance;
    a["instanceRate"] = instanceRate;
    a["used"] = used;
    attributes.push_back(std::move(a));
  }
};

void readGL(const GLPipe::State &s, VertexInput &vi) {
  const GLPipe::VertexInput &in = s.vertexInput;
  for (const GLPipe::VertexBuffer &vb : in.vertexBuffers) vi.addVertexBuffer(vb.resourceId, vb.byteStride, vb.byteOffset);
  const ShaderReflection *refl = s.vertexShader.reflection;
  for (size_t i = 0; i < in.attributes.size(); i++) {
    const GLPipe::VertexAttribute &a = in.attributes[i];
    std::string name = "attr" + std::to_string(i);
    if (refl && a.boundShaderInput >= 0 && size_t(a.boundShaderInput) < refl->inputSignature.size())
      name = rdcToStr(refl->inputSignature[size_t(a.boundShaderInput)].varName);
    uint32_t divisor = 0;
    if (a.vertexBufferSlot < in.vertexBuffers.size()) divisor = in.vertexBuffers[a.vertexBufferSlot].instanceDivisor;
    vi.addAttribute(std::move(name), a.boundShaderInput, a.vertexBufferSlot, a.format, a.byteOffset, a.enabled,
                    divisor != 0, divisor, true);
  }
  vi.indexBuffer = in.indexBuffer;
  vi.indexStride = in.indexByteStride;
  vi.topology = topologyName(in.topology);
  vi.primitiveRestart = in.primitiveRestart;
  vi.restartIndex = in.restartIndex;
}

void readVulkan(const VKPipe::State &s, VertexInput &vi) {
  const VKPipe::VertexInput &in = s.vertexInput;
  for (const VKPipe::VertexBuffer &vb : in.vertexBuffers) vi.addVertexBuffer(vb.resourceId, vb.byteStride, vb.byteOffset);
  const ShaderReflection *refl = s.vertexShader.reflection;
  for (size_t i = 0; i < in.attributes.size(); i++) {
    const VKPipe::VertexAttribute &a = in.attributes[i];
    std::string name = "attr" + std::to_string(i);
    bool used = true;
    if (refl) {
      used = false;
      for (const SigParameter &sig : refl->inputSignature) {
        if (sig.regIndex == a.location && sig.systemValue == ShaderBuiltin::Undefined) {
          name = rdcToStr(sig.varName);
          used = true;
          break;
        }
      }
    }
    // The binding number indexes the bindings list directly.
    bool perInstance = false;
    uint32_t rate = 1;
    if (a.binding < in.bindings.size()) {
      perInstance = in.bindings[a.binding].perInstance;
      rate = in.bindings[a.binding].instanceDivisor;
    }
    vi.addAttribute(std::move(name), a.location, a.binding, a.format, a.byteOffset, true, perInstance, rate, used);
  }
  const VKPipe::InputAssembly &ia = s.inputAssembly;
  if (!ia.indexBuffer.resourceId.isNull()) vi.indexBuffer = ia.indexBuffer.resourceId;
  vi.indexStride = ia.indexBuffer.byteStride;
  vi.topology = topologyName(ia.topology);
  vi.primitiveRestart = ia.primitiveRestartEnable;
  vi.restartIndex = ia.indexBuffer.byteStride == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

bool signatureHas(const ShaderReflection *refl, const rdcstr &semanticName, uint32_t semanticIndex) {
  if (!refl) return false;
  for (const SigParameter &sig : refl->inputSignature)
    if (sig.semanticName == semanticName && sig.semanticIndex == semanticIndex) return true;
  return false;
}

// D3D input layouts: an offset of 0xFFFFFFFF follows the element listed just
// before it in the same slot. Slots past the table keep their offset as given.
template <typename Layout>
void readLayouts(const rdcarray<Layout> &layouts, const ShaderReflection *refl, VertexInput &vi) {
  constexpr uint32_t kSlots = 128;
  uint32_t runningEnd[kSlots] = {};
  for (const Layout &l : layouts) {
    uint32_t offset = l.byteOffset;
    if (l.inputSlot < kSlots) {
      if (offset == 0xFFFFFFFFu) offset = runningEnd[l.inputSlot];
      runningEnd[l.inputSlot] = offset + uint32_t(l.format.compCount) * uint32_t(l.format.compByteWidth);
    }
    std::string name = rdcToStr(l.semanticName);
    if (l.semanticIndex != 0) name += std::to_string(l.semanticIndex);
    vi.addAttribute(std::move(name), l.semanticIndex, l.inputSlot, l.format, offset, true, l.perInstance,
                    l.instanceDataStepRate, signatureHas(refl, l.semanticName, l.semanticIndex));
  }
}

void readD3D11(const D3D11Pipe::State &s, VertexInput &vi) {
  const D3D11Pipe::InputAssembly &ia = s.inputAssembly;
  for (const D3D11Pipe::VertexBuffer &vb : ia.vertexBuffers) vi.addVertexBuffer(vb.resourceId, vb.byteStride, vb.byteOffset);
  readLayouts(ia.layouts, ia.bytecode, vi);
  if (!ia.indexBuffer.resourceId.isNull()) vi.indexBuffer = ia.indexBuffer.resourceId;
  vi.indexStride = ia.indexBuffer.byteStride;
  vi.topology = topologyName(ia.topology);
}

void readD3D12(const D3D12Pipe::State &s, VertexInput &vi) {
  const D3D12Pipe::InputAssembly &ia = s.inputAssembly;
  for (const D3D12Pipe::VertexBuffer &vb : ia.vertexBuffers) vi.addVertexBuffer(vb.resourceId, vb.byteStride, vb.byteOffset);
  readLayouts(ia.layouts, s.vertexShader.reflection, vi);
  if (!ia.indexBuffer.resourceId.isNull()) vi.indexBuffer = ia.indexBuffer.resourceId;
  vi.indexStride = ia.indexBuffer.byteStride;
  vi.topology = topologyName(ia.topology);
  vi.primitiveRestart = ia.indexStripCutValue != 0;
  vi.restartIndex = ia.indexStripCutValue;
}

}  // namespace

json buildVertexInput(const PipelineStates &states) {
  VertexInput vi;
  if (states.gl) readGL(*states.gl, vi);
  if (states.vk) readVulkan(*states.vk, vi);
  if (states.d3d11) readD3D11(*states.d3d11, vi);
  if (states.d3d12) readD3D12(*states.d3d12, vi);

  json out = json::object();
  out["vertexBuffers"] = std::move(vi.vertexBuffers);
  out["attributes"] = std::move(vi.attributes);
  if (!vi.indexBuffer.isNull()) out["indexBuffer"] = vi.indexBuffer.id;
  if (vi.indexStride != 0) out["indexStride"] = vi.indexStride;
  if (vi.topology) out["topology"] = vi.topology;
  out["primitiveRestart"] = vi.primitiveRestart;
  if (vi.primitiveRestart) out["restartIndex"] = vi.restartIndex;
  return out;
}
