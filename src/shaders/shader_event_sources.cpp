// getShaderSourceForEvent: every shader bound at one event, with its sources,
// a disassembly in a target chosen from the capture's API, and its applied edit.
#include <cstdio>
#include <vector>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "inspect/inspect_shared.h"
#include "shaders/replacements.h"
#include "shaders/shader_shared.h"
#include "shaders/shaders.h"

namespace {

struct StageInfo {
  std::string name;
  ResourceId id;
  ShaderStage stage = ShaderStage::Vertex;
};

// Stages in the order they are examined: vertex, fragment, geometry, the two
// tessellation stages, compute.
constexpr size_t kStageOrder[] = {0, 4, 3, 1, 2, 5};
const char *const kGLKeys[] = {"vertex", "tessControl", "tessEval", "geometry", "fragment", "compute"};
const char *const kD3DKeys[] = {"vertex", "hull", "domain", "geometry", "pixel", "compute"};

void appendStages(std::vector<StageInfo> &list, const char *const keys[], const ResourceId ids[6]) {
  for (size_t s : kStageOrder)
    if (!ids[s].isNull()) list.push_back({keys[s], ids[s], ShaderStage(s)});
}

}  // namespace

json handleGetShaderSourceForEvent(int id, const json &params) {
  if (!g_replay) return makeError(id, -1, "No replay active");
  const uint32_t eventId = params::getU32(params, "eventId", 0);
  const std::string target = params::getString(params, "target");
  std::fprintf(stderr, "[tavrix] getShaderSourceForEvent: eventId=%u\n", eventId);
  ensureEvent(eventId);

  std::vector<StageInfo> stages;
  std::vector<std::string> preferred;
  ResourceId pipeline;
  const GLPipe::State *gl = g_replay->GetGLPipelineState();
  const VKPipe::State *vk = g_replay->GetVulkanPipelineState();
  const D3D11Pipe::State *d3d11 = g_replay->GetD3D11PipelineState();
  const D3D12Pipe::State *d3d12 = g_replay->GetD3D12PipelineState();
  if (gl) {
    const GLPipe::Shader *s[] = {&gl->vertexShader,   &gl->tessControlShader, &gl->tessEvalShader,
                                 &gl->geometryShader, &gl->fragmentShader,    &gl->computeShader};
    ResourceId ids[6];
    for (size_t i = 0; i < 6; i++) ids[i] = s[i]->shaderResourceId.isNull() ? s[i]->programResourceId : s[i]->shaderResourceId;
    appendStages(stages, kGLKeys, ids);
    pipeline = gl->pipelineResourceId;
    preferred = {"GLSL"};
  }
  if (vk) {
    const VKPipe::Shader *s[] = {&vk->vertexShader,   &vk->tessControlShader, &vk->tessEvalShader,
                                 &vk->geometryShader, &vk->fragmentShader,    &vk->computeShader};
    ResourceId ids[6];
    for (size_t i = 0; i < 6; i++) ids[i] = s[i]->resourceId;
    appendStages(stages, kGLKeys, ids);
    if (!gl) preferred = {"SPIR-V (RenderDoc)", "SPIR-V"};
  }
  if (d3d11) {
    const D3D11Pipe::Shader *s[] = {&d3d11->vertexShader,   &d3d11->hullShader,  &d3d11->domainShader,
                                    &d3d11->geometryShader, &d3d11->pixelShader, &d3d11->computeShader};
    ResourceId ids[6];
    for (size_t i = 0; i < 6; i++) ids[i] = s[i]->resourceId;
    appendStages(stages, kD3DKeys, ids);
    if (!gl && !vk) preferred = {"DXBC"};
  }
  if (d3d12) {
    const D3D12Pipe::Shader *s[] = {&d3d12->vertexShader,   &d3d12->hullShader,  &d3d12->domainShader,
                                    &d3d12->geometryShader, &d3d12->pixelShader, &d3d12->computeShader};
    ResourceId ids[6];
    for (size_t i = 0; i < 6; i++) ids[i] = s[i]->resourceId;
    appendStages(stages, kD3DKeys, ids);
    if (!gl && !vk && !d3d11) preferred = {"DXIL"};
  }
  if (stages.empty()) return makeError(id, -2, "No shaders bound at this event");
  for (const char *t : {"GLSL", "DXIL", "DXBC", "SPIR-V"}) preferred.push_back(t);

  json shaders = json::object();
  for (const StageInfo &stage : stages) {
    ShaderEntryPoint entry;
    entry.name = rdcstr("main");
    entry.stage = stage.stage;
    const ShaderReflection *refl = g_replay->GetShader(gl ? pipeline : ResourceId(), stage.id, entry);
    if (!refl) {
      std::fprintf(stderr, "[tavrix] GetShader returned null for stage %s\n", stage.name.c_str());
      continue;
    }
    json obj = json::object();
    obj["resourceId"] = std::to_string(stage.id.id);
    obj["name"] = resNameLookup(stage.id);
    obj["entryPoint"] = rdcToStr(refl->entryPoint);
    obj["shaderStage"] = uint32_t(stage.stage);
    obj["hasReplacement"] = false;
    appendShaderDebugInfo(obj, refl->debugInfo);
    const bool hasFiles = !refl->debugInfo.files.empty();

    if (!hasFiles || !target.empty()) {
      rdcarray<rdcstr> offered = g_replay->GetDisassemblyTargets(true);
      std::string chosen = target;
      if (chosen.empty()) {
        for (const std::string &p : preferred) {
          for (const rdcstr &t : offered)
            if (rdcToStr(t) == p) chosen = p;
          if (!chosen.empty()) break;
        }
        if (chosen.empty() && !offered.empty()) chosen = rdcToStr(offered[0]);
      }
      if (!chosen.empty()) {
        std::string text = rdcToStr(g_replay->DisassembleShader(stage.id, refl, rdcstr(chosen)));
        if (!text.empty()) {
          obj["disassembly"] = text;
          obj["disassemblyTarget"] = chosen;
          if (!hasFiles) obj["source"] = std::move(text);
        }
        json list = json::array();
        for (const rdcstr &t : offered) list.push_back(rdcToStr(t));
        obj["disassemblyTargets"] = std::move(list);
      }
    }
    auto applied = g_shaderReplacementStates.find(stage.id);
    if (applied != g_shaderReplacementStates.end()) appendShaderReplacementInfo(obj, applied->second);
    shaders[stage.name] = std::move(obj);
  }
  return makeResult(id, json{{"eventId", eventId}, {"shaders", std::move(shaders)}});
}
