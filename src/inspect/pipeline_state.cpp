// getPipelineState: the request, the API states, the bound shaders, the
// framebuffer targets and what the event's action records, then the sections
// of the other files in their fixed order. Diagnostic lines go to standard
// error in the order they are written here.
#include "inspect/pipeline_state.h"

#include <cstdio>
#include <vector>

#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "inspect/inspect_shared.h"
#include "inspect/pipeline_sections.h"

bool PipelineStates::computeShaderBound() const {
  return (gl && !gl->computeShader.shaderResourceId.isNull()) || (vk && !vk->computeShader.resourceId.isNull()) ||
         (d3d11 && !d3d11->computeShader.resourceId.isNull()) ||
         (d3d12 && !d3d12->computeShader.resourceId.isNull());
}

namespace {

const char *const kGLWords[] = {"vertex", "tessCtrl", "tessEval", "geometry", "fragment", "compute"};
const char *const kD3DWords[] = {"vertex", "hull", "domain", "geometry", "pixel", "compute"};

std::string joined(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

// The framebuffer targets under construction: colour ids without repeats, and
// the depth, depth-resolve and stencil texts (empty for none).
struct Targets {
  std::vector<std::string> colors;
  std::string depth;
  std::string depthResolve;
  std::string stencil;

  void addColorTarget(ResourceId id) {
    if (id.isNull()) return;
    std::string text = idText(id);
    for (const std::string &c : colors)
      if (c == text) return;
    colors.push_back(std::move(text));
  }
  void clear() {
    colors.clear();
    depth.clear();
    depthResolve.clear();
    stencil.clear();
  }
};

class ShaderList {
 public:
  explicit ShaderList(ResourceNames &names) : m_names(names) {}

  void addStageShader(const char *word, ResourceId shader, ShaderStage stage, ResourceId program) {
    if (shader.isNull()) return;
    std::string shaderName = m_names(shader);
    std::string programName = program.isNull() ? std::string() : m_names(program);
    json entry = json::object();
    entry["resourceId"] = idText(shader);
    entry["name"] = programName.empty() ? shaderName : programName;
    entry["programName"] = std::move(programName);
    entry["shaderName"] = std::move(shaderName);
    entry["stage"] = unsigned(stage);
    m_shaders[word] = std::move(entry);
  }
  json take() { return std::move(m_shaders); }

 private:
  ResourceNames &m_names;
  json m_shaders = json::object();
};

void readGL(const GLPipe::State &s, ShaderList &shaders, Targets &t) {
  const GLPipe::Shader *stages[] = {&s.vertexShader,   &s.tessControlShader, &s.tessEvalShader,
                                    &s.geometryShader, &s.fragmentShader,    &s.computeShader};
  for (size_t i = 0; i < 6; i++) {
    const GLPipe::Shader &st = *stages[i];
    shaders.addStageShader(kGLWords[i], st.shaderResourceId.isNull() ? st.programResourceId : st.shaderResourceId,
                           ShaderStage(i), st.programResourceId);
  }
  const GLPipe::FBO &fbo = s.framebuffer.drawFBO;
  for (int32_t index : fbo.drawBuffers)
    if (index >= 0 && size_t(index) < fbo.colorAttachments.size())
      t.addColorTarget(fbo.colorAttachments[size_t(index)].resource);
  if (!fbo.depthAttachment.resource.isNull()) t.depth = idText(fbo.depthAttachment.resource);
  if (!fbo.stencilAttachment.resource.isNull()) t.stencil = idText(fbo.stencilAttachment.resource);
}

void readVulkan(const VKPipe::State &s, ShaderList &shaders, Targets &t) {
  const VKPipe::Shader *stages[] = {&s.vertexShader,   &s.tessControlShader, &s.tessEvalShader,
                                    &s.geometryShader, &s.fragmentShader,    &s.computeShader};
  for (size_t i = 0; i < 6; i++)
    shaders.addStageShader(kGLWords[i], stages[i]->resourceId, ShaderStage(i), ResourceId());
  const VKPipe::RenderPass &pass = s.currentPass.renderpass;
  const rdcarray<Descriptor> &attachments = s.currentPass.framebuffer.attachments;
  for (uint32_t index : pass.colorAttachments)
    if (index < attachments.size()) t.addColorTarget(attachments[index].resource);
  for (uint32_t index : pass.resolveAttachments)
    if (index < attachments.size()) t.addColorTarget(attachments[index].resource);
  auto attachment = [&](int32_t index) {
    if (index < 0 || size_t(index) >= attachments.size()) return ResourceId();
    return attachments[size_t(index)].resource;
  };
  ResourceId depth = attachment(pass.depthstencilAttachment);
  if (!depth.isNull()) t.depth = t.stencil = idText(depth);
  ResourceId resolve = attachment(pass.depthstencilResolveAttachment);
  if (!resolve.isNull()) t.depthResolve = idText(resolve);
}

template <typename State>
void readD3D(const State &s, ShaderList &shaders, Targets &t) {
  const decltype(s.vertexShader) *stages[] = {&s.vertexShader,   &s.hullShader,  &s.domainShader,
                                              &s.geometryShader, &s.pixelShader, &s.computeShader};
  for (size_t i = 0; i < 6; i++)
    shaders.addStageShader(kD3DWords[i], stages[i]->resourceId, ShaderStage(i), ResourceId());
  for (const Descriptor &rt : s.outputMerger.renderTargets) t.addColorTarget(rt.resource);
  if (!s.outputMerger.depthTarget.resource.isNull()) t.depth = idText(s.outputMerger.depthTarget.resource);
}

// An id text for a diagnostic line: empty for none.
std::string lineId(ResourceId id) { return id.isNull() ? std::string() : idText(id); }

}  // namespace

json handleGetPipelineState(int id, const json &params) {
  if (!g_replay) return makeError(id, -1, "No replay active");

  PipelineRequest req;
  req.eventId = params::getU32(params, "eventId", 0);
  const uint32_t ev = req.eventId;
  if (ev != 0 && ev != g_currentEventId) ensureEvent(ev);

  json result = json::object();
  ShaderList shaders(req.names);
  Targets targets;

  PipelineStates &states = req.states;
  states.gl = g_replay->GetGLPipelineState();
  states.vk = g_replay->GetVulkanPipelineState();
  states.d3d11 = g_replay->GetD3D11PipelineState();
  states.d3d12 = g_replay->GetD3D12PipelineState();
  if (states.gl) {
    result["api"] = "OpenGL";
    readGL(*states.gl, shaders, targets);
  }
  if (states.vk) {
    result["api"] = "Vulkan";
    readVulkan(*states.vk, shaders, targets);
  }
  if (states.d3d11) {
    result["api"] = "D3D11";
    readD3D(*states.d3d11, shaders, targets);
  }
  if (states.d3d12) {
    result["api"] = "D3D12";
    readD3D(*states.d3d12, shaders, targets);
  }

  bool clearEvent = false, copyEvent = false, drawEvent = false;
  if (ev != 0) req.action = findReplayActionByEventId(g_replay->GetRootActions(), ev);
  const ActionDescription *action = req.action;
  if (action) {
    clearEvent = (action->flags & ActionClass::Clear) != 0;
    copyEvent = (action->flags & ActionClass::CopyLike) != 0;
    req.computeEvent = (action->flags & ActionClass::Dispatch) != 0 && states.computeShaderBound();
    drawEvent = (action->flags & ActionClass::Draw) != 0;
  }

  const rdcarray<TextureDescription> &textures = g_replay->GetTextures();
  req.textures = &textures;
  req.textureIndex.emplace(textures);

  std::fprintf(stderr, "[tavrix] getPipelineState(event=%u): apiTargets=[%s] depth=%s depthResolve=%s stencil=%s\n",
               ev, joined(targets.colors).c_str(), targets.depth.c_str(), targets.depthResolve.c_str(),
               targets.stencil.c_str());

  if (!action) {
    std::fprintf(stderr, "[tavrix] getPipelineState(event=%u): no ActionDescription found\n", ev);
  } else {
    std::vector<std::string> outputs;
    json actionOutputs = json::array();
    for (const ResourceId &out : action->outputs) {
      if (out.isNull()) continue;
      outputs.push_back(idText(out));
      actionOutputs.push_back(outputs.back());
    }
    result["actionOutputs"] = std::move(actionOutputs);
    if (!action->depthOut.isNull()) result["actionDepth"] = idText(action->depthOut);
    if (!action->copyDestination.isNull()) result["actionCopyDestination"] = idText(action->copyDestination);
    std::fprintf(stderr,
                 "[tavrix] getPipelineState(event=%u): action flags=0x%llx outputs=[%s] depthOut=%s copyDst=%s "
                 "copySrc=%s\n",
                 ev, static_cast<unsigned long long>(action->flags), joined(outputs).c_str(),
                 lineId(action->depthOut).c_str(), lineId(action->copyDestination).c_str(),
                 lineId(action->copySource).c_str());
  }

  if (drawEvent) {
    ResourceId color = pickPresentationColorTarget(textures, &req.names, &*req.textureIndex);
    if (!color.isNull()) {
      result["presentationColorTarget"] = idText(color);
      const TextureDescription *colorTexture = req.textureIndex->first(color);
      ResourceId depth = pickPresentationDepthTarget(textures, colorTexture, &req.names);
      if (!depth.isNull()) result["presentationDepthTarget"] = idText(depth);
      std::fprintf(stderr, "[tavrix] getPipelineState(event=%u): presentation color=%s depth=%s\n", ev,
                   idText(color).c_str(), lineId(depth).c_str());
    }
  }

  if (clearEvent || copyEvent) {
    req.copyOrClear = true;
    targets.clear();
    if (!action->copyDestination.isNull()) {
      targets.addColorTarget(action->copyDestination);
      std::fprintf(stderr, "[tavrix] getPipelineState: copy/clear event -> copyDestination %s for event %u\n",
                   idText(action->copyDestination).c_str(), ev);
    } else {
      std::fprintf(stderr, "[tavrix] getPipelineState: copy/clear event with no copyDestination for event %u\n", ev);
    }
  } else if (req.computeEvent) {
    targets.clear();
    std::fprintf(stderr, "[tavrix] getPipelineState: compute event -> no framebuffer outputs for event %u\n", ev);
  } else if (drawEvent) {
    if (targets.colors.empty()) {
      for (const ResourceId &out : action->outputs) targets.addColorTarget(out);
      if (!targets.colors.empty())
        std::fprintf(stderr, "[tavrix] getPipelineState: draw fallback -> action outputs for event %u\n", ev);
    }
    if (targets.depth.empty() && !action->depthOut.isNull()) {
      targets.depth = idText(action->depthOut);
      std::fprintf(stderr, "[tavrix] getPipelineState: draw fallback -> depthOut %s for event %u\n",
                   targets.depth.c_str(), ev);
    }
  }

  json framebuffer = json::object();
  framebuffer["colorTargets"] = targets.colors;
  if (!targets.depth.empty()) framebuffer["depthTarget"] = targets.depth;
  if (!targets.depthResolve.empty()) framebuffer["depthResolveTarget"] = targets.depthResolve;
  if (!targets.stencil.empty()) framebuffer["stencilTarget"] = targets.stencil;
  result["framebuffer"] = std::move(framebuffer);
  std::fprintf(stderr,
               "[tavrix] getPipelineState(event=%u) final framebuffer: colors=[%s] depth=%s depthResolve=%s "
               "stencil=%s\n",
               ev, joined(targets.colors).c_str(), targets.depth.c_str(), targets.depthResolve.c_str(),
               targets.stencil.c_str());

  result["vertexInput"] = buildVertexInput(states);
  result["boundTextures"] = buildBoundTextures(req);
  result["rasterizer"] = buildRasterizer(states);
  result["depthStencil"] = buildDepthStencil(states);
  result["blendState"] = buildBlendState(states);
  result["samplers"] = buildSamplers(req);
  result["stageResources"] = buildStageResources(req);
  result["shaders"] = shaders.take();
  // makeResult's envelope, moving the (large) result in rather than copying it.
  json envelope = json::object();
  envelope["id"] = id;
  envelope["result"] = std::move(result);
  return envelope;
}
