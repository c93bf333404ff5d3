// The pipeline reader of Vulkan states.
#include "core/convert.h"
#include "inspect/pipeline_api_shared.h"

const char *apiName(const VKPipe::State &) { return "Vulkan"; }

// The compute stage, the last of the six, takes the compute pipeline's id; the other five take the
// graphics pipeline's.
void readStageShaders(const VKPipe::State &s, std::vector<StageShader> &out) {
  // clang-format off
  const VKPipe::Shader *stages[] = {&s.vertexShader,   &s.tessControlShader, &s.tessEvalShader,
                                    &s.geometryShader, &s.fragmentShader,    &s.computeShader};
  // clang-format on
  for (size_t i = 0; i < 6; i++) {
    StageShader e;
    e.stage = ShaderStage(i);
    e.word = kGLFamilyStageWords[i];
    e.shader = stages[i]->resourceId;
    e.pipeline = i == 5 ? s.compute.pipelineResourceId : s.graphics.pipelineResourceId;
    e.reflection = stages[i]->reflection;
    out.push_back(e);
  }
}

// Only the first viewport and scissor are read; an empty list leaves both at their defaults.
FirstViewportScissor readFirstViewportScissor(const VKPipe::State &s) {
  FirstViewportScissor v;
  if (!s.viewportScissor.viewportScissors.empty()) {
    v.viewport = s.viewportScissor.viewportScissors[0].vp;
    v.scissor = s.viewportScissor.viewportScissors[0].scissor;
  }
  return v;
}

// colors gets the color attachments, then the resolve attachments after them, while
// colorAttachments holds the color ones only; indices past the framebuffer's list are skipped.
// Example: color {0} and resolve {2} give colors [0, 2] and colorAttachments [0].
void readFramebuffer(const VKPipe::State &s, FramebufferTargets &out) {
  const VKPipe::RenderPass &pass = s.currentPass.renderpass;
  const rdcarray<Descriptor> &attachments = s.currentPass.framebuffer.attachments;
  for (uint32_t index : pass.colorAttachments)
    if (index < attachments.size()) out.colors.push_back(attachments[index].resource);
  for (uint32_t index : pass.colorAttachments)
    if (index < attachments.size()) out.colorAttachments.push_back(attachments[index].resource);
  for (uint32_t index : pass.resolveAttachments)
    if (index < attachments.size()) out.colors.push_back(attachments[index].resource);
  // Maps a negative or out-of-range index to a null id, which the checks below leave unwritten.
  auto attachment = [&](int32_t index) {
    if (index < 0 || size_t(index) >= attachments.size()) return ResourceId();
    return attachments[size_t(index)].resource;
  };
  ResourceId depth = attachment(pass.depthstencilAttachment);
  // One depth-stencil attachment serves as both depth and stencil.
  if (!depth.isNull()) out.depth = out.stencil = depth;
  ResourceId resolve = attachment(pass.depthstencilResolveAttachment);
  if (!resolve.isNull()) out.depthResolve = resolve;
}

// With reflection, an attribute counts as used only when a signature entry that is no builtin has
// its register index equal to the location, and that entry also names it; without reflection, used
// and the "attr" name stay as they are.
void readVertexInput(const VKPipe::State &s, VertexInputState &out) {
  const VKPipe::VertexInput &in = s.vertexInput;
  for (const VKPipe::VertexBuffer &vb : in.vertexBuffers)
    out.vertexBuffers.push_back({vb.resourceId, vb.byteStride, vb.byteOffset});
  const ShaderReflection *refl = s.vertexShader.reflection;
  for (size_t i = 0; i < in.attributes.size(); i++) {
    const VKPipe::VertexAttribute &a = in.attributes[i];
    VertexAttributeInput e;
    e.name = "attr" + std::to_string(i);
    if (refl) {
      e.used = false;
      for (const SigParameter &sig : refl->inputSignature) {
        if (sig.regIndex == a.location && sig.systemValue == ShaderBuiltin::Undefined) {
          e.name = rdcToStr(sig.varName);
          e.used = true;
          break;
        }
      }
    }
    // The binding number indexes the bindings list directly.
    e.instanceRate = 1;
    // A binding past the list leaves the rate at 1 and perInstance at its default.
    if (a.binding < in.bindings.size()) {
      e.perInstance = in.bindings[a.binding].perInstance;
      e.instanceRate = in.bindings[a.binding].instanceDivisor;
    }
    e.location = a.location;
    e.slot = a.binding;
    e.format = a.format;
    e.byteOffset = a.byteOffset;
    out.attributes.push_back(std::move(e));
  }
  const VKPipe::InputAssembly &ia = s.inputAssembly;
  if (!ia.indexBuffer.resourceId.isNull()) out.indexBuffer = ia.indexBuffer.resourceId;
  out.indexStride = ia.indexBuffer.byteStride;
  out.topology = ia.topology;
  out.primitiveRestart = ia.primitiveRestartEnable;
  // The restart value follows the index stride: 0xFFFF for 2-byte indices, 0xFFFFFFFF otherwise,
  // whether or not restart is enabled.
  out.restartIndex = ia.indexBuffer.byteStride == 2 ? 0xFFFFu : 0xFFFFFFFFu;
  out.indexByteOffset = ia.indexBuffer.byteOffset;
}

// Unlike readVertexInput, every attribute is reported used; buffer fields come from vertexBuffers
// at the binding number, so an out-of-range binding keeps the defaults.
void readMeshAttributes(const VKPipe::State &s, std::vector<MeshAttribute> &out) {
  const VKPipe::VertexInput &in = s.vertexInput;
  const ShaderReflection *refl = s.vertexShader.reflection;
  for (size_t i = 0; i < in.attributes.size(); i++) {
    const VKPipe::VertexAttribute &attr = in.attributes[i];
    MeshAttribute a;
    a.name = "attr" + std::to_string(i);
    a.relativeOffset = attr.byteOffset;
    a.format = attr.format;
    a.used = true;  // the signature match only names the attribute here
    a.instanceRate = 1;
    // The binding number indexes both lists directly.
    if (attr.binding < in.bindings.size()) {
      a.perInstance = in.bindings[attr.binding].perInstance;
      a.instanceRate = in.bindings[attr.binding].instanceDivisor;
    }
    if (attr.binding < in.vertexBuffers.size()) {
      const VKPipe::VertexBuffer &vb = in.vertexBuffers[attr.binding];
      a.vertexBufferId = vb.resourceId;
      a.byteOffset = vb.byteOffset;
      a.byteStride = vb.byteStride;
    }
    // The first non-builtin signature entry at the attribute's location renames it; no match keeps
    // "attr" plus its position.
    if (refl)
      for (const SigParameter &sig : refl->inputSignature)
        if (sig.regIndex == attr.location && sig.systemValue == ShaderBuiltin::Undefined) {
          a.name = rdcToStr(sig.varName);
          break;
        }
    out.push_back(std::move(a));
  }
}

std::optional<IndexRestart> readIndexRestart(const VKPipe::State &s, uint32_t indexWidth) {
  if (!s.inputAssembly.primitiveRestartEnable) return std::nullopt;
  // Same values as readVertexInput's restart index, chosen by the width passed in rather than the
  // bound stride.
  return IndexRestart{true, indexWidth == 2 ? 0xFFFFu : 0xFFFFFFFFu};
}

// Adds the depth bias clamp, clamp, clip, discard and line width to the shared members.
RasterizerView readRasterizer(const VKPipe::State &s) {
  const VKPipe::Rasterizer &r = s.rasterizer;
  RasterizerView v = rasterizerCommon(r);
  v.depthBias = r.depthBias;
  v.depthBiasClamp = r.depthBiasClamp;
  v.depthClampEnable = r.depthClampEnable;
  v.depthClipEnable = r.depthClipEnable;
  v.rasterizerDiscard = r.rasterizerDiscardEnable;
  v.lineWidth = r.lineWidth;
  return v;
}

DepthStencilView readDepthStencil(const VKPipe::State &s) {
  const VKPipe::DepthStencil &d = s.depthStencil;
  // Filled by position, so the order must follow DepthStencilView's members.
  return {d.depthTestEnable, d.depthFunction, d.depthWriteEnable, d.stencilTestEnable, d.frontFace, d.backFace};
}

BlendView readBlend(const VKPipe::State &s) {
  BlendView v;
  v.alphaToCoverage = s.colorBlend.alphaToCoverageEnable;
  // Pointers into s, valid only while that state lives.
  v.blendFactor = &s.colorBlend.blendFactor;
  v.blends = &s.colorBlend.blends;
  return v;
}
