// The D3D11 pipeline state of the current event.
#pragma once

#include <cstdint>

#include "replay/descriptors.h"
#include "replay/pipestate_common.h"
#include "replay/resources.h"
#include "replay/shader_reflection.h"

namespace D3D11Pipe {

// One element of the input layout.
struct Layout {
  rdcstr semanticName;
  uint32_t semanticIndex = 0;
  ResourceFormat format;
  // In D3D11 an element's input slot selects which bound vertex buffer the element reads from.
  uint32_t inputSlot = 0;
  uint32_t byteOffset = 0;  // 0xFFFFFFFF: right after the previous element of the slot
  bool perInstance = false;
  // Used only when perInstance is set. D3D11 steps per-instance data once every this many
  // instances; for example, 2 repeats each value for two instances.
  uint32_t instanceDataStepRate = 0;
};

struct VertexBuffer {
  ResourceId resourceId;
  uint32_t byteStride = 0;
  // A 32-bit offset, where the D3D12 record keeps 64-bit offsets and a byte size.
  uint32_t byteOffset = 0;
};

struct IndexBuffer {
  ResourceId resourceId;
  // D3D11 indices are 16 or 32 bits, so a bound index buffer has a stride of 2 or 4.
  uint32_t byteStride = 0;
  uint32_t byteOffset = 0;
};

struct InputAssembly {
  rdcarray<Layout> layouts;
  ResourceId resourceId;  // the input layout object
  // The reflection of the shader the input layout was created with.
  const ShaderReflection *bytecode = nullptr;
  rdcarray<VertexBuffer> vertexBuffers;
  IndexBuffer indexBuffer;
  Topology topology = Topology::Unknown;
};

struct Shader {
  ResourceId resourceId;
  ShaderStage stage = ShaderStage::Vertex;
  const ShaderReflection *reflection = nullptr;
};

struct RasterizerState {
  ResourceId resourceId;
  FillMode fillMode = FillMode::Solid;
  CullMode cullMode = CullMode::Back;
  bool frontCCW = false;
  // An integer bias here; the D3D12 record holds it as a float.
  int32_t depthBias = 0;
  float depthBiasClamp = 0.0f;
  float slopeScaledDepthBias = 0.0f;
  bool depthClip = true;
  // D3D11 applies scissors only when this is set; the D3D12 rasterizer state has no such flag.
  bool scissorEnable = false;
  bool multisampleEnable = false;
  bool antialiasedLines = false;
};

struct Rasterizer {
  rdcarray<Viewport> viewports;
  rdcarray<Scissor> scissors;
  RasterizerState state;
};

struct DepthStencilState {
  ResourceId resourceId;
  bool depthEnable = true;
  CompareFunction depthFunction = CompareFunction::Less;
  bool depthWrites = true;
  bool stencilEnable = false;
  StencilFace frontFace;
  StencilFace backFace;
};

struct BlendState {
  ResourceId resourceId;
  bool alphaToCoverage = false;
  // When false, D3D11 applies the first entry of blends to every render target.
  bool independentBlend = false;
  rdcarray<ColorBlend> blends;
  rdcfixedarray<float, 4> blendFactor;
  // Kept with the blend state here, while the D3D12 record puts sampleMask in the rasterizer.
  uint32_t sampleMask = 0xFFFFFFFF;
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
  InputAssembly inputAssembly;
  Shader vertexShader;
  Shader hullShader;
  Shader domainShader;
  Shader geometryShader;
  Shader pixelShader;
  Shader computeShader;
  Rasterizer rasterizer;
  OutputMerger outputMerger;
};

}  // namespace D3D11Pipe
