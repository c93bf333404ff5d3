// The pipeline reader of OpenGL states.
#include <algorithm>

#include "core/convert.h"
#include "inspect/pipeline_api_shared.h"

const char *apiName(const GLPipe::State &) { return "OpenGL"; }

// Pushes six entries in the order vertex, tessCtrl, tessEval, geometry, fragment, compute,
// matching kGLFamilyStageWords by position.
void readStageShaders(const GLPipe::State &s, std::vector<StageShader> &out) {
  // clang-format off
  const GLPipe::Shader *stages[] = {&s.vertexShader,   &s.tessControlShader, &s.tessEvalShader,
                                    &s.geometryShader, &s.fragmentShader,    &s.computeShader};
  // clang-format on
  for (size_t i = 0; i < 6; i++) {
    const GLPipe::Shader &st = *stages[i];
    StageShader e;
    e.stage = ShaderStage(i);
    e.word = kGLFamilyStageWords[i];
    // A stage with no separate shader id is named by its program instead.
    e.shader = st.shaderResourceId.isNull() ? st.programResourceId : st.shaderResourceId;
    e.program = st.programResourceId;
    // A bound program pipeline wins; without one each stage reports its own program as its
    // pipeline.
    e.pipeline = s.pipelineResourceId.isNull() ? st.programResourceId : s.pipelineResourceId;
    e.reflection = st.reflection;
    out.push_back(e);
  }
}

// colors follows drawBuffers, each entry an index into colorAttachments; negative or out-of-range
// entries are dropped, so drawBuffers {1, -1} over two attachments gives only attachment 1.
// colorAttachments lists every attachment in order.
void readFramebuffer(const GLPipe::State &s, FramebufferTargets &out) {
  const GLPipe::FBO &fbo = s.framebuffer.drawFBO;
  for (int32_t index : fbo.drawBuffers)
    if (index >= 0 && size_t(index) < fbo.colorAttachments.size())
      out.colors.push_back(fbo.colorAttachments[size_t(index)].resource);
  for (const Descriptor &a : fbo.colorAttachments) out.colorAttachments.push_back(a.resource);
  // Depth and stencil are read from separate attachments, each only when bound.
  if (!fbo.depthAttachment.resource.isNull()) out.depth = fbo.depthAttachment.resource;
  if (!fbo.stencilAttachment.resource.isNull()) out.stencil = fbo.stencilAttachment.resource;
}

FirstViewportScissor readFirstViewportScissor(const GLPipe::State &s) { return firstViewportScissor(s.rasterizer); }

// Attributes are named "attr" plus their list position until a valid bound shader input gives the
// signature's variable name; used is always true, and the index byte offset is left untouched.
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
    // A slot past the buffer list gives divisor 0, read as per vertex; a nonzero divisor makes the
    // attribute per instance at that rate.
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

// Buffer id, offset, stride and instancing come from the attribute's buffer slot when it is in
// range; the signature lookup then renames the attribute and, for a disabled array, turns it into
// a generic value.
void readMeshAttributes(const GLPipe::State &s, std::vector<MeshAttribute> &out) {
  const GLPipe::VertexInput &in = s.vertexInput;
  const ShaderReflection *refl = s.vertexShader.reflection;
  for (size_t i = 0; i < in.attributes.size(); i++) {
    const GLPipe::VertexAttribute &attr = in.attributes[i];
    MeshAttribute a;
    a.name = "attr" + std::to_string(i);
    a.relativeOffset = attr.byteOffset;
    a.format = attr.format;
    a.used = true;
    if (attr.vertexBufferSlot < in.vertexBuffers.size()) {
      const GLPipe::VertexBuffer &vb = in.vertexBuffers[attr.vertexBufferSlot];
      a.vertexBufferId = vb.resourceId;
      a.byteOffset = vb.byteOffset;
      a.byteStride = vb.byteStride;
      a.instanceRate = vb.instanceDivisor;
      a.perInstance = vb.instanceDivisor != 0;
    }
    if (refl && attr.boundShaderInput >= 0 && size_t(attr.boundShaderInput) < refl->inputSignature.size()) {
      const SigParameter &sig = refl->inputSignature[size_t(attr.boundShaderInput)];
      a.name = rdcToStr(sig.varName);
      if (!attr.enabled) {
        // A disabled array feeds the input a constant of the input's own type.
        a.genericEnabled = true;
        a.instanceRate = 0;
        a.perInstance = false;
        // Caps the copy at four components, as writeAttribute does when it writes the values back.
        size_t n = std::min<size_t>(uint8_t(sig.compCount), 4);
        // genericKind stays at its default for the float cases, becomes 1 for unsigned and 2 for
        // signed, which picks the member writeAttribute reads the values from.
        switch (uint8_t(sig.varType)) {
          case 0:
          case 1:
            a.format.compType = CompType::Float;
            std::copy_n(attr.genericValue.floatValue, n, a.genericValue.floatValue);
            break;
          case 4:
          case 11:
            a.genericKind = 1;
            a.format.compType = CompType::UInt;
            std::copy_n(attr.genericValue.uintValue, n, a.genericValue.uintValue);
            break;
          case 3:
            a.genericKind = 2;
            a.format.compType = CompType::SInt;
            std::copy_n(attr.genericValue.intValue, n, a.genericValue.intValue);
            break;
          default: break;  // the attribute's own type, no values
        }
        // The format is rebuilt as 4-byte components of the input's count, so a 3-component input
        // gives end() of relativeOffset + 12.
        a.format.compCount = uint8_t(sig.compCount);
        a.format.compByteWidth = 4;
        a.format.type = ResourceFormatType::Regular;
      }
    }
    out.push_back(std::move(a));
  }
}

std::optional<IndexRestart> readIndexRestart(const GLPipe::State &s, uint32_t indexWidth) {
  // Restart off gives no rule, so the caller's default applies.
  if (!s.vertexInput.primitiveRestart) return std::nullopt;
  uint32_t index = s.vertexInput.restartIndex;
  // The restart index is masked to the index width: 0xFFFFFFFF with 2-byte indices gives 0xFFFF,
  // with 1-byte indices 0xFF; 4-byte indices keep it whole.
  if (indexWidth == 1) index &= 0xFFu;
  if (indexWidth == 2) index &= 0xFFFFu;
  return IndexRestart{true, index};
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

// Alpha to coverage comes from the rasterizer state here; the factor and blend lists are pointers
// into s and last only as long as it does.
BlendView readBlend(const GLPipe::State &s) {
  BlendView v;
  v.alphaToCoverage = s.rasterizer.state.alphaToCoverage;
  v.blendFactor = &s.framebuffer.blendState.blendFactor;
  v.blends = &s.framebuffer.blendState.blends;
  return v;
}
