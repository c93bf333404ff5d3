// The Vulkan pipeline state of the current event.
#pragma once

#include <cstdint>

#include "replay/descriptors.h"
#include "replay/pipestate_common.h"
#include "replay/resources.h"
#include "replay/shader_reflection.h"

namespace VKPipe {

// Each State holds two of these, one for compute and one for graphics. An unset id keeps
// ResourceId's default of 0, so isNull() tells whether a pipeline is recorded; flags is kept as a
// raw bit set.
struct Pipeline {
  ResourceId pipelineResourceId;
  ResourceId pipelineLayoutResourceId;
  uint32_t flags = 0;
};

struct Shader {
  ResourceId resourceId;
  rdcstr entryPoint;
  ShaderStage stage = ShaderStage::Vertex;
  const ShaderReflection *reflection = nullptr;
};

struct VertexAttribute {
  uint32_t location = 0;
  uint32_t binding = 0;
  ResourceFormat format;
  uint32_t byteOffset = 0;
};

// Unlike GLPipe's VertexBuffer, which defaults its divisor to 0, instanceDivisor starts at 1.
// perInstance defaults to false, so a default binding steps per vertex.
struct VertexBinding {
  uint32_t vertexBufferBinding = 0;
  bool perInstance = false;
  uint32_t instanceDivisor = 1;
};

// Offset and size are 64-bit, while the stride stays 32-bit.
struct VertexBuffer {
  ResourceId resourceId;
  uint64_t byteOffset = 0;
  uint32_t byteStride = 0;
  uint64_t byteSize = 0;
};

struct VertexInput {
  rdcarray<VertexAttribute> attributes;
  rdcarray<VertexBinding> bindings;
  rdcarray<VertexBuffer> vertexBuffers;
};

struct IndexBuffer {
  ResourceId resourceId;
  uint64_t byteOffset = 0;
  uint32_t byteStride = 0;
};

// Restart enable, topology and the index buffer are grouped here, unlike GLPipe, which keeps them
// in VertexInput.
struct InputAssembly {
  bool primitiveRestartEnable = false;
  Topology topology = Topology::Unknown;
  IndexBuffer indexBuffer;
};

struct Rasterizer {
  bool depthClampEnable = false;
  // This is the only flag in the struct that defaults to true.
  bool depthClipEnable = true;
  bool rasterizerDiscardEnable = false;
  // Defaults to false, the opposite of GLPipe::RasterizerState::frontCCW.
  bool frontCCW = false;
  FillMode fillMode = FillMode::Solid;
  CullMode cullMode = CullMode::NoCull;
  float depthBias = 0.0f;
  float depthBiasClamp = 0.0f;
  float slopeScaledDepthBias = 0.0f;
  float lineWidth = 1.0f;
};

// Pairs a viewport with its scissor by index, where GLPipe keeps two separate arrays.
struct ViewportScissor {
  Viewport vp;
  Scissor scissor;
};

struct ViewState {
  rdcarray<ViewportScissor> viewportScissors;
};

struct MultiSample {
  uint32_t rasterSamples = 1;
  bool sampleShadingEnable = false;
  float minSampleShading = 0.0f;
  // All 32 bits set by default, so no sample is masked out.
  uint32_t sampleMask = 0xFFFFFFFF;
};

struct ColorBlendState {
  bool alphaToCoverageEnable = false;
  bool alphaToOneEnable = false;
  rdcarray<ColorBlend> blends;
  rdcfixedarray<float, 4> blendFactor;
};

struct DepthStencil {
  bool depthTestEnable = false;
  bool depthWriteEnable = false;
  bool depthBoundsEnable = false;
  CompareFunction depthFunction = CompareFunction::Less;
  bool stencilTestEnable = false;
  StencilFace frontFace;
  StencilFace backFace;
};

// Attachment indices into the current framebuffer's attachment list.
struct RenderPass {
  ResourceId resourceId;
  uint32_t subpass = 0;
  rdcarray<uint32_t> inputAttachments;
  rdcarray<uint32_t> colorAttachments;  // 0xFFFFFFFF: unused
  rdcarray<uint32_t> resolveAttachments;
  // Signed, with -1 as the default. colorAttachments instead marks an unused slot with the
  // unsigned 0xFFFFFFFF.
  int32_t depthstencilAttachment = -1;
  int32_t depthstencilResolveAttachment = -1;
};

struct Framebuffer {
  ResourceId resourceId;
  // The list the indices in RenderPass address. Size and layer count default to 0 until filled.
  rdcarray<Descriptor> attachments;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t layers = 0;
};

struct CurrentPass {
  RenderPass renderpass;
  Framebuffer framebuffer;
};

// Task and mesh shaders are held alongside the classic stages. currentPass pairs the render pass
// with the framebuffer its indices refer to.
struct State {
  Pipeline compute;
  Pipeline graphics;
  Shader vertexShader;
  Shader tessControlShader;
  Shader tessEvalShader;
  Shader geometryShader;
  Shader fragmentShader;
  Shader computeShader;
  Shader taskShader;
  Shader meshShader;
  VertexInput vertexInput;
  InputAssembly inputAssembly;
  Rasterizer rasterizer;
  ViewState viewportScissor;
  MultiSample multisample;
  ColorBlendState colorBlend;
  DepthStencil depthStencil;
  CurrentPass currentPass;
};

}  // namespace VKPipe
