// The pipeline reader of OpenGL states.
#include "core/convert.h"
#include "inspect/pipeline_api_shared.h"

const char *apiName(const GLPipe::State &) { return "OpenGL"; }

void readStageShaders(const GLPipe::State &s, std::vector<StageShader> &out) {
  const GLPipe::Shader *stages[] = {&s.vertexShader,   &s.tessControlShader, &s.tessEvalShader,
                                    &s.geometryShader, &s.fragmentShader,    &s.computeShader};
  for (size_t i = 0; i < 6; i++) {
    const GLPipe::Shader &st = *stages[i];
    StageShader e;
    e.stage = ShaderStage(i);
    e.word = kGLFamilyStageWords[i];
    e.shader = st.shaderResourceId.isNull() ? st.programResourceId : st.shaderResourceId;
    e.program = st.programResourceId;
    e.pipeline = s.pipelineResourceId.isNull() ? st.programResourceId : s.pipelineResourceId;
    e.reflection = st.reflection;
    out.push_back(e);
  }
}

void readFramebuffer(const GLPipe::State &s, FramebufferTargets &out) {
  const GLPipe::FBO &fbo = s.framebuffer.drawFBO;
  for (int32_t index : fbo.drawBuffers)
    if (index >= 0 && size_t(index) < fbo.colorAttachments.size())
      out.colors.push_back(fbo.colorAttachments[size_t(index)].resource);
  if (!fbo.depthAttachment.resource.isNull()) out.depth = fbo.depthAttachment.resource;
  if (!fbo.stencilAttachment.resource.isNull()) out.stencil = fbo.stencilAttachment.resource;
}

void readVertexInput(const GLPipe::State &s, VertexInputState &out) {
  const GLPipe::VertexInput &in = s.vertexInput;
  for (const GLPipe::VertexBuffer &vb : in.vertexBuffers)
    out.vertexBuffers.push_back({vb.resourceId, vb.byteStride, vb.byteOffset});
  const ShaderReflection *refl = s.vertexShader.reflection;
  for (size_t i = 0; i < in.attributes.size(); i++) {
    const GLPipe::VertexAttribute &a = in.attributes[i];
    VertexAttributeInput e;
    e.name = "attr" + std::to_string(i);
    if (refl && a.boundShaderInput >= 0 && size_t(a.boundShaderInput) < refl->inputSignature.size())
      e.name = rdcToStr(refl->inputSignature[size_t(a.boundShaderInput)].varName);
    uint32_t divisor = 0;
    if (a.vertexBufferSlot < in.vertexBuffers.size()) divisor = in.vertexBuffers[a.vertexBufferSlot].instanceDivisor;
    e.location = a.boundShaderInput;
    e.slot = a.vertexBufferSlot;
    e.format = a.format;
    e.byteOffset = a.byteOffset;
    e.enabled = a.enabled;
    e.perInstance = divisor != 0;
    e.instanceRate = divisor;
    e.used = true;
    out.attributes.push_back(std::move(e));
  }
  out.indexBuffer = in.indexBuffer;
  out.indexStride = in.indexByteStride;
  out.topology = in.topology;
  out.primitiveRestart = in.primitiveRestart;
  out.restartIndex = in.restartIndex;
}

RasterizerView readRasterizer(const GLPipe::State &s) {
  const GLPipe::RasterizerState &r = s.rasterizer.state;
  RasterizerView v = rasterizerCommon(r);
  v.depthBias = r.depthBias;
  v.depthClamp = r.depthClamp;
  v.multisampleEnable = r.multisampleEnable;
  v.alphaToCoverage = r.alphaToCoverage;
  v.pointSize = r.pointSize;
  v.lineWidth = r.lineWidth;
  return v;
}

DepthStencilView readDepthStencil(const GLPipe::State &s) {
  const GLPipe::DepthState &d = s.depthState;
  const GLPipe::StencilState &st = s.stencilState;
  return {d.depthEnable, d.depthFunction, d.depthWrites, st.stencilEnable, st.frontFace, st.backFace};
}

BlendView readBlend(const GLPipe::State &s) {
  BlendView v;
  v.alphaToCoverage = s.rasterizer.state.alphaToCoverage;
  v.blendFactor = &s.framebuffer.blendState.blendFactor;
  v.blends = &s.framebuffer.blendState.blends;
  return v;
}
