// The OpenGL pipeline state of the current event.
#pragma once

#include <cstdint>

#include "replay/descriptors.h"
#include "replay/pipestate_common.h"
#include "replay/resources.h"
#include "replay/shader_reflection.h"

namespace GLPipe {

// A stage: a separate shader object, the program it belongs to, or both.
struct Shader {
  ResourceId shaderResourceId;
  ResourceId programResourceId;
  ShaderStage stage = ShaderStage::Vertex;
  const ShaderReflection *reflection = nullptr;
};

struct VertexBuffer {
  ResourceId resourceId;
  uint32_t byteStride = 0;
  uint32_t byteOffset = 0;
  uint32_t instanceDivisor = 0;
};

// The constant an attribute takes while its array is disabled.
union PixelValue {
  float floatValue[4];
  uint32_t uintValue[4];
  int32_t intValue[4];
};

struct VertexAttribute {
  bool enabled = false;
  int32_t boundShaderInput = -1;  // -1: feeds no shader input
  ResourceFormat format;
  uint32_t vertexBufferSlot = 0;
  uint32_t byteOffset = 0;
  PixelValue genericValue{};
};

struct VertexInput {
  rdcarray<VertexAttribute> attributes;
  rdcarray<VertexBuffer> vertexBuffers;
  ResourceId indexBuffer;
  uint32_t indexByteStride = 0;
  bool primitiveRestart = false;
  uint32_t restartIndex = 0;
  Topology topology = Topology::Unknown;
};

struct FBO {
  ResourceId resourceId;
  rdcarray<Descriptor> colorAttachments;
  Descriptor depthAttachment;
  Descriptor stencilAttachment;
  // Colour attachment indices in draw-buffer order; negative entries name none.
  rdcarray<int32_t> drawBuffers;
  int32_t readBuffer = 0;
};

struct BlendState {
  rdcarray<ColorBlend> blends;
  rdcfixedarray<float, 4> blendFactor;
};

struct FrameBuffer {
  bool framebufferSRGB = false;
  bool dither = false;
  FBO drawFBO;
  FBO readFBO;
  BlendState blendState;
};

struct RasterizerState {
  FillMode fillMode = FillMode::Solid;
  CullMode cullMode = CullMode::NoCull;
  bool frontCCW = true;
  float depthBias = 0.0f;
  float slopeScaledDepthBias = 0.0f;
  float offsetClamp = 0.0f;
  bool depthClamp = false;
  bool multisampleEnable = false;
  bool sampleShading = false;
  bool alphaToCoverage = false;
  bool alphaToOne = false;
  float pointSize = 1.0f;
  float lineWidth = 1.0f;
};

struct Rasterizer {
  rdcarray<Viewport> viewports;
  rdcarray<Scissor> scissors;
  RasterizerState state;
};

struct DepthState {
  bool depthEnable = false;
  CompareFunction depthFunction = CompareFunction::Less;
  bool depthWrites = false;
  bool depthBounds = false;
};

struct StencilState {
  bool stencilEnable = false;
  StencilFace frontFace;
  StencilFace backFace;
};

struct State {
  ResourceId pipelineResourceId;  // the program pipeline object; 0 without one
  Shader vertexShader;
  Shader tessControlShader;
  Shader tessEvalShader;
  Shader geometryShader;
  Shader fragmentShader;
  Shader computeShader;
  VertexInput vertexInput;
  Rasterizer rasterizer;
  DepthState depthState;
  StencilState stencilState;
  FrameBuffer framebuffer;
};

}  // namespace GLPipe
