// The pipeline readers of D3D11 and D3D12 states, which share their shape.
#include "core/convert.h"
#include "inspect/pipeline_api_shared.h"

namespace {

template <typename State>
void readD3DStageShaders(const State &s, ResourceId pipeline, std::vector<StageShader> &out) {
  const decltype(s.vertexShader) *stages[] = {&s.vertexShader,   &s.hullShader,  &s.domainShader,
                                              &s.geometryShader, &s.pixelShader, &s.computeShader};
  for (size_t i = 0; i < 6; i++) {
    StageShader e;
    e.stage = ShaderStage(i);
    e.word = kD3DStageWords[i];
    e.shader = stages[i]->resourceId;
    e.pipeline = pipeline;
    e.reflection = stages[i]->reflection;
    out.push_back(e);
  }
}

template <typename State>
void readD3DFramebuffer(const State &s, FramebufferTargets &out) {
  for (const Descriptor &rt : s.outputMerger.renderTargets) out.colors.push_back(rt.resource);
  if (!s.outputMerger.depthTarget.resource.isNull()) out.depth = s.outputMerger.depthTarget.resource;
}

bool signatureHas(const ShaderReflection *refl, const rdcstr &semanticName, uint32_t semanticIndex) {
  if (!refl) return false;
  for (const SigParameter &sig : refl->inputSignature)
    if (sig.semanticName == semanticName && sig.semanticIndex == semanticIndex) return true;
  return false;
}

// Input layouts: an offset of 0xFFFFFFFF follows the element listed just
// before it in the same slot. Slots past the table keep their offset as given.
template <typename InputAssembly>
void readD3DVertexInput(const InputAssembly &ia, const ShaderReflection *refl, VertexInputState &out) {
  for (const auto &vb : ia.vertexBuffers) out.vertexBuffers.push_back({vb.resourceId, vb.byteStride, vb.byteOffset});
  constexpr uint32_t kSlots = 128;
  uint32_t runningEnd[kSlots] = {};
  for (const auto &l : ia.layouts) {
    uint32_t offset = l.byteOffset;
    if (l.inputSlot < kSlots) {
      if (offset == 0xFFFFFFFFu) offset = runningEnd[l.inputSlot];
      runningEnd[l.inputSlot] = offset + uint32_t(l.format.compCount) * uint32_t(l.format.compByteWidth);
    }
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
  if (!ia.indexBuffer.resourceId.isNull()) out.indexBuffer = ia.indexBuffer.resourceId;
  out.indexStride = ia.indexBuffer.byteStride;
  out.topology = ia.topology;
}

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
  return {d.depthEnable, d.depthFunction, d.depthWrites, d.stencilEnable, d.frontFace, d.backFace};
}

template <typename State>
BlendView readD3DBlend(const State &s) {
  const auto &b = s.outputMerger.blendState;
  BlendView v;
  v.alphaToCoverage = b.alphaToCoverage;
  v.independentBlend = b.independentBlend;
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

void readFramebuffer(const D3D11Pipe::State &s, FramebufferTargets &out) { readD3DFramebuffer(s, out); }
void readFramebuffer(const D3D12Pipe::State &s, FramebufferTargets &out) { readD3DFramebuffer(s, out); }

// D3D11 matches the layout against the shader it was created with.
void readVertexInput(const D3D11Pipe::State &s, VertexInputState &out) {
  readD3DVertexInput(s.inputAssembly, s.inputAssembly.bytecode, out);
}

void readVertexInput(const D3D12Pipe::State &s, VertexInputState &out) {
  const D3D12Pipe::InputAssembly &ia = s.inputAssembly;
  readD3DVertexInput(ia, s.vertexShader.reflection, out);
  out.primitiveRestart = ia.indexStripCutValue != 0;
  out.restartIndex = ia.indexStripCutValue;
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
