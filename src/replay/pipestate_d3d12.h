// The D3D12 pipeline state of the current event.
#pragma once

#include <cstdint>

#include "replay/descriptors.h"
#include "replay/pipestate_common.h"
#include "replay/resources.h"
#include "replay/shader_reflection.h"

namespace D3D12Pipe {

// One element of the input layout.
struct Layout {
  rdcstr semanticName;
  uint32_t semanticIndex = 0;
  ResourceFormat format;
  uint32_t inputSlot = 0;
  uint32_t byteOffset = 0;  // 0xFFFFFFFF: right after the previous element of the slot
  bool perInstance = false;
  uint32_t instanceDataStepRate = 0;
};

struct VertexBuffer {
  ResourceId resourceId;
  // A 64-bit offset plus a byte size, where D3D11 keeps a 32-bit offset and no size.
  uint64_t byteOffset = 0;
  uint32_t byteSize = 0;
  uint32_t byteStride = 0;
};

struct IndexBuffer {
  ResourceId resourceId;
  uint64_t byteOffset = 0;
  uint32_t byteSize = 0;
  uint32_t byteStride = 0;
};

struct InputAssembly {
  rdcarray<Layout> layouts;
  rdcarray<VertexBuffer> vertexBuffers;
  IndexBuffer indexBuffer;
  // With 16-bit indices D3D12 allows a cut value of 0xFFFF, and with 32-bit indices 0xFFFFFFFF.
  uint32_t indexStripCutValue = 0;  // the cut index itself; 0 when strips are not cut
  Topology topology = Topology::Unknown;
};

struct Shader {
  ResourceId resourceId;
  ShaderStage stage = ShaderStage::Vertex;
  const ShaderReflection *reflection = nullptr;
};

struct RasterizerState {
  FillMode fillMode = FillMode::Solid;
  CullMode cullMode = CullMode::Back;
  bool frontCCW = false;
  // A float here, an integer in the D3D11 record.
  float depthBias = 0.0f;
  float depthBiasClamp = 0.0f;
  float slopeScaledDepthBias = 0.0f;
  bool depthClip = true;
  // A D3D12 rasterizer option that the D3D11 record has no field for.
  bool conservativeRasterization = false;
};

struct Rasterizer {
  // Held with the rasterizer here, while the D3D11 record keeps it in the blend state.
  uint32_t sampleMask = 0xFFFFFFFF;
  rdcarray<Viewport> viewports;
  rdcarray<Scissor> scissors;
  RasterizerState state;
};

// Has no resourceId of its own, and neither do the blend or rasterizer records; only
// pipelineResourceId names an object for them.
struct DepthStencilState {
  bool depthEnable = true;
  bool depthWrites = true;
  // Enables a depth test against a bounds range, which has no D3D11 counterpart field.
  bool depthBoundsEnable = false;
  CompareFunction depthFunction = CompareFunction::Less;
  bool stencilEnable = false;
  StencilFace frontFace;
  StencilFace backFace;
};

struct BlendState {
  bool alphaToCoverage = false;
  bool independentBlend = false;
  rdcarray<ColorBlend> blends;
  rdcfixedarray<float, 4> blendFactor;
};

struct OutputMerger {
  DepthStencilState depthStencilState;
  BlendState blendState;
  rdcarray<Descriptor> renderTargets;  // empty slots hold resource 0
  Descriptor depthTarget;
  bool depthReadOnly = false;
  bool stencilReadOnly = false;
};

struct State {
  ResourceId pipelineResourceId;  // the pipeline state object, shared by every stage
  ResourceId rootSignatureResourceId;
  Shader vertexShader;
  Shader hullShader;
  Shader domainShader;
  Shader geometryShader;
  Shader pixelShader;
  Shader computeShader;
  // ampShader and meshShader have no counterpart in the D3D11 state.
  Shader ampShader;
  Shader meshShader;
  // Carries no input layout object id, unlike D3D11's InputAssembly::resourceId.
  InputAssembly inputAssembly;
  Rasterizer rasterizer;
  OutputMerger outputMerger;
};

}  // namespace D3D12Pipe
