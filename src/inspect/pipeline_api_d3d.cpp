// The pipeline readers of D3D11 and D3D12 states, which share their shape.
#include <cctype>

#include "core/convert.h"
#include "inspect/pipeline_api_shared.h"

namespace {

// Pushes six entries in the fixed order vertex, hull, domain, geometry, pixel, compute; position i
// in the pointer array picks both ShaderStage(i) and kD3DStageWords[i], so the two must stay in
// the same order. The D3D11 caller passes a null pipeline id, the D3D12 caller its
// pipelineResourceId.
template <typename State>
void readD3DStageShaders(const State &s, ResourceId pipeline, std::vector<StageShader> &out) {
  // clang-format off
  const decltype(s.vertexShader) *stages[] = {&s.vertexShader,   &s.hullShader,  &s.domainShader,
                                              &s.geometryShader, &s.pixelShader, &s.computeShader};
  // clang-format on
  for (size_t i = 0; i < 6; i++) {
    StageShader e;
    // Example: i = 3 reads geometryShader and tags it ShaderStage(3) with the word "geometry".
    e.stage = ShaderStage(i);
    e.word = kD3DStageWords[i];
    e.shader = stages[i]->resourceId;
    e.pipeline = pipeline;
    e.reflection = stages[i]->reflection;
    out.push_back(e);
  }
}

// Every render target slot is pushed, null ones too, so positions match slot numbers;
// colorAttachments is a copy of the same list, depth is set only when a depth target is bound, and
// stencil is never set here.
template <typename State>
void readD3DFramebuffer(const State &s, FramebufferTargets &out) {
  for (const Descriptor &rt : s.outputMerger.renderTargets) out.colors.push_back(rt.resource);
  out.colorAttachments = out.colors;
  if (!s.outputMerger.depthTarget.resource.isNull()) out.depth = s.outputMerger.depthTarget.resource;
}

// Matches name and index exactly, case included, against the input signature; with no reflection
// every element counts as unused.
bool signatureHas(const ShaderReflection *refl, const rdcstr &semanticName, uint32_t semanticIndex) {
  if (!refl) return false;
  for (const SigParameter &sig : refl->inputSignature)
    if (sig.semanticName == semanticName && sig.semanticIndex == semanticIndex) return true;
  return false;
}

// Input layouts: an offset of 0xFFFFFFFF follows the element listed just
// before it in the same slot. Slots past the table keep their offset as given.
class LayoutOffsets {
 public:
  // The element's offset; elements are resolved in list order.
  template <typename Layout>
  uint32_t resolve(const Layout &l) {
    // Example in one slot: a float3 at 0 moves the running end to 0 + 3 * 4 = 12, and a following
    // element with offset 0xFFFFFFFF resolves to 12. An element in slot 128 or above is returned
    // as given, even 0xFFFFFFFF, and leaves the table alone.
    uint32_t offset = l.byteOffset;
    if (l.inputSlot < kSlots) {
      if (offset == 0xFFFFFFFFu) offset = m_runningEnd[l.inputSlot];
      m_runningEnd[l.inputSlot] = offset + uint32_t(l.format.compCount) * uint32_t(l.format.compByteWidth);
    }
    return offset;
  }

 private:
  static constexpr uint32_t kSlots = 128;
  // Zeroed so the first appended element in a slot lands at offset 0; one instance serves one pass
  // over one layout list.
  uint32_t m_runningEnd[kSlots] = {};
};

// One attribute per layout element, in list order; the name gets the semantic index only when it
// is nonzero, so TEXCOORD with index 1 becomes "TEXCOORD1" and with index 0 stays "TEXCOORD".
template <typename InputAssembly>
void readD3DVertexInput(const InputAssembly &ia, const ShaderReflection *refl, VertexInputState &out) {
  for (const auto &vb : ia.vertexBuffers) out.vertexBuffers.push_back({vb.resourceId, vb.byteStride, vb.byteOffset});
  LayoutOffsets offsets;
  for (const auto &l : ia.layouts) {
    // Called for every element in order, since an appended offset depends on the elements before
    // it in its slot.
    uint32_t offset = offsets.resolve(l);
    VertexAttributeInput e;
    e.name = rdcToStr(l.semanticName);
    if (l.semanticIndex != 0) e.name += std::to_string(l.semanticIndex);
    e.location = l.semanticIndex;
    e.slot = l.inputSlot;
    e.format = l.format;
    e.byteOffset = offset;
    e.enabled = true;
    e.perInstance = l.perInstance;
    e.instanceRate = l.instanceDataStepRate;
    e.used = signatureHas(refl, l.semanticName, l.semanticIndex);
    out.attributes.push_back(std::move(e));
  }
  // The index buffer id is written only when one is bound, keeping whatever out held otherwise;
  // stride and offset are copied either way.
  if (!ia.indexBuffer.resourceId.isNull()) out.indexBuffer = ia.indexBuffer.resourceId;
  out.indexStride = ia.indexBuffer.byteStride;
  out.indexByteOffset = ia.indexBuffer.byteOffset;
  out.topology = ia.topology;
}

// Lengths are compared first, then each byte through toupper; the unsigned char cast keeps
// negative char values out of toupper.
bool equalsIgnoringCase(const rdcstr &a, const rdcstr &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
  return true;
}

// Unlike the vertex-input reader, the semantic index is appended whenever another element shares
// the name, case ignored, so TEXCOORD 0 and texcoord 1 give "TEXCOORD0" and "texcoord1" while a
// lone POSITION stays "POSITION"; the check scans the whole list for each element.
template <typename InputAssembly>
void readD3DMeshAttributes(const InputAssembly &ia, const ShaderReflection *refl, std::vector<MeshAttribute> &out) {
  LayoutOffsets offsets;
  const auto &layouts = ia.layouts;
  for (size_t i = 0; i < layouts.size(); i++) {
    const auto &l = layouts[i];
    bool shared = false;
    for (size_t k = 0; k < layouts.size() && !shared; k++)
      shared = k != i && equalsIgnoringCase(layouts[k].semanticName, l.semanticName);
    uint32_t offset = offsets.resolve(l);
    MeshAttribute a;
    a.name = rdcToStr(l.semanticName);
    if (shared) a.name += std::to_string(l.semanticIndex);
    a.relativeOffset = offset;
    a.format = l.format;
    a.perInstance = l.perInstance;
    a.instanceRate = l.instanceDataStepRate;
    // An element whose slot has no bound buffer keeps the attribute's default buffer id, offset
    // and stride.
    if (l.inputSlot < ia.vertexBuffers.size()) {
      a.vertexBufferId = ia.vertexBuffers[l.inputSlot].resourceId;
      a.byteOffset = ia.vertexBuffers[l.inputSlot].byteOffset;
      a.byteStride = ia.vertexBuffers[l.inputSlot].byteStride;
    }
    // Here the signature match ignores case, unlike signatureHas; used stays at its default when
    // nothing matches.
    if (refl)
      for (const SigParameter &sig : refl->inputSignature)
        if (sig.semanticIndex == l.semanticIndex && equalsIgnoringCase(sig.semanticName, l.semanticName)) a.used = true;
    out.push_back(std::move(a));
  }
}

// Adds the depth bias clamp and depth clip to the shared members; each caller sets its own depth
// bias field.
template <typename R>
RasterizerView d3dRasterizer(const R &r) {
  RasterizerView v = rasterizerCommon(r);
  v.depthBiasClamp = r.depthBiasClamp;
  v.depthClip = r.depthClip;
  return v;
}

template <typename State>
DepthStencilView readD3DDepthStencil(const State &s) {
  const auto &d = s.outputMerger.depthStencilState;
  // The values fill DepthStencilView by position, so their order must follow its members.
  return {d.depthEnable, d.depthFunction, d.depthWrites, d.stencilEnable, d.frontFace, d.backFace};
}

template <typename State>
BlendView readD3DBlend(const State &s) {
  const auto &b = s.outputMerger.blendState;
  BlendView v;
  v.alphaToCoverage = b.alphaToCoverage;
  v.independentBlend = b.independentBlend;
  // Pointers into s, so the view is valid only while the state it was read from lives.
  v.blendFactor = &b.blendFactor;
  v.blends = &b.blends;
  return v;
}

}  // namespace

const char *apiName(const D3D11Pipe::State &) { return "D3D11"; }
const char *apiName(const D3D12Pipe::State &) { return "D3D12"; }

void readStageShaders(const D3D11Pipe::State &s, std::vector<StageShader> &out) {
  readD3DStageShaders(s, ResourceId(), out);
}
void readStageShaders(const D3D12Pipe::State &s, std::vector<StageShader> &out) {
  readD3DStageShaders(s, s.pipelineResourceId, out);
}

FirstViewportScissor readFirstViewportScissor(const D3D11Pipe::State &s) { return firstViewportScissor(s.rasterizer); }
FirstViewportScissor readFirstViewportScissor(const D3D12Pipe::State &s) { return firstViewportScissor(s.rasterizer); }

void readFramebuffer(const D3D11Pipe::State &s, FramebufferTargets &out) { readD3DFramebuffer(s, out); }
void readFramebuffer(const D3D12Pipe::State &s, FramebufferTargets &out) { readD3DFramebuffer(s, out); }

// D3D11 matches the layout against the shader it was created with.
void readVertexInput(const D3D11Pipe::State &s, VertexInputState &out) {
  readD3DVertexInput(s.inputAssembly, s.inputAssembly.bytecode, out);
}

void readVertexInput(const D3D12Pipe::State &s, VertexInputState &out) {
  const D3D12Pipe::InputAssembly &ia = s.inputAssembly;
  readD3DVertexInput(ia, s.vertexShader.reflection, out);
  // A cut value of 0 means no restart; any other value is both the flag and the restart index.
  out.primitiveRestart = ia.indexStripCutValue != 0;
  out.restartIndex = ia.indexStripCutValue;
}

void readMeshAttributes(const D3D11Pipe::State &s, std::vector<MeshAttribute> &out) {
  readD3DMeshAttributes(s.inputAssembly, s.inputAssembly.bytecode, out);
}
void readMeshAttributes(const D3D12Pipe::State &s, std::vector<MeshAttribute> &out) {
  readD3DMeshAttributes(s.inputAssembly, s.vertexShader.reflection, out);
}

// Only strips restart, and only with an index buffer bound.
std::optional<IndexRestart> readIndexRestart(const D3D11Pipe::State &s, uint32_t indexWidth) {
  // A zero index stride means no index buffer, so there is no rule and the caller's default
  // applies.
  if (s.inputAssembly.indexBuffer.byteStride == 0) return std::nullopt;
  switch (s.inputAssembly.topology) {
    case Topology::LineStrip:
    case Topology::TriangleStrip:
    case Topology::LineStrip_Adj:
    // The restart value is all ones of the index width: 0xFFFF for 2-byte indices, 0xFFFFFFFF for
    // any other width.
    case Topology::TriangleStrip_Adj: return IndexRestart{true, indexWidth == 2 ? 0xFFFFu : 0xFFFFFFFFu};
    // List topologies get a rule that is present but disabled, unlike the nullopt of no index
    // buffer.
    default: return IndexRestart{};
  }
}

std::optional<IndexRestart> readIndexRestart(const D3D12Pipe::State &s, uint32_t) {
  // The index width is not used: the cut value alone decides, as in readVertexInput.
  uint32_t cut = s.inputAssembly.indexStripCutValue;
  return IndexRestart{cut != 0, cut};
}

RasterizerView readRasterizer(const D3D11Pipe::State &s) {
  const D3D11Pipe::RasterizerState &r = s.rasterizer.state;
  RasterizerView v = d3dRasterizer(r);
  v.depthBiasInteger = r.depthBias;
  v.scissorEnable = r.scissorEnable;
  v.multisampleEnable = r.multisampleEnable;
  v.antialiasedLineEnable = r.antialiasedLines;
  return v;
}

RasterizerView readRasterizer(const D3D12Pipe::State &s) {
  const D3D12Pipe::RasterizerState &r = s.rasterizer.state;
  RasterizerView v = d3dRasterizer(r);
  v.depthBias = r.depthBias;
  return v;
}

DepthStencilView readDepthStencil(const D3D11Pipe::State &s) { return readD3DDepthStencil(s); }
DepthStencilView readDepthStencil(const D3D12Pipe::State &s) { return readD3DDepthStencil(s); }

BlendView readBlend(const D3D11Pipe::State &s) { return readD3DBlend(s); }
BlendView readBlend(const D3D12Pipe::State &s) { return readD3DBlend(s); }
