// getShaderSourceForEvent: every shader bound at one event, with its sources,
// a disassembly in a target chosen from the capture's API, and its applied edit.
#include <cstdio>
#include <vector>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "inspect/inspect_shared.h"
#include "inspect/pipeline_reader.h"
#include "shaders/replacements.h"
#include "shaders/shader_shared.h"
#include "shaders/shaders.h"

namespace {

// One bound shader: the key it gets in the reply's shaders object, its resource id and its stage.
struct StageInfo {
  std::string name;
  ResourceId id;
  ShaderStage stage = ShaderStage::Vertex;
};

// Stages in the order they are examined: vertex, fragment, geometry, the two
// tessellation stages, compute.
constexpr size_t kStageOrder[] = {0, 4, 3, 1, 2, 5};

// The disassembly targets tried first for the capture's API.
std::vector<std::string> preferredTargets(const char *api) {
  std::vector<std::string> out;
  if (std::string(api) == "OpenGL") out = {"GLSL"};
  if (std::string(api) == "Vulkan") out = {"SPIR-V (RenderDoc)", "SPIR-V"};
  if (std::string(api) == "D3D11") out = {"DXBC"};
  if (std::string(api) == "D3D12") out = {"DXIL"};
  // The API's own targets come before the general list, so names may repeat (OpenGL gives "GLSL",
  // "GLSL", "DXIL", "DXBC", "SPIR-V"), and an unknown API gets only the four general ones.
  for (const char *t : {"GLSL", "DXIL", "DXBC", "SPIR-V"}) out.push_back(t);
  return out;
}

}  // namespace

json handleGetShaderSourceForEvent(int id, const json &params) {
  const uint32_t eventId = params::getU32(params, "eventId", 0);
  const std::string target = params::getString(params, "target");
  std::fprintf(stderr, "[tavrix] getShaderSourceForEvent: eventId=%u\n", eventId);
  // The replay moves to the event first, so the states read next are those at eventId.
  ensureEvent(eventId);

  const PipelineStates states = PipelineStates::read();
  std::vector<StageInfo> stages;
  states.visit([&](const auto &state) {
    std::vector<StageShader> six;
    readStageShaders(state, six);
    // kStageOrder indexes the six entries readStageShaders fills; indices past the end and null
    // shaders are skipped.
    for (size_t s : kStageOrder) {
      if (s >= six.size() || six[s].shader.isNull()) continue;
      // This method spells the tessellation control stage out.
      std::string key = six[s].word;
      if (key == "tessCtrl") key = "tessControl";
      stages.push_back({key, six[s].shader, six[s].stage});
    }
  });
  // An event with no bound shader is an error reply, not an empty shaders object.
  if (stages.empty()) return makeError(id, -2, "No shaders bound at this event");
  std::vector<std::string> preferred;
  // The preferred targets follow the API of the first state visited.
  states.visitFirst([&](const auto &state) { preferred = preferredTargets(apiName(state)); });
  // OpenGL's program pipeline, even when 0; no pipeline for the other APIs.
  const ResourceId pipeline = states.gl ? states.gl->pipelineResourceId : ResourceId();

  json shaders = json::object();
  for (const StageInfo &stage : stages) {
    ShaderEntryPoint entry;
    // The lookup asks for "main", and the reply reports refl->entryPoint.
    entry.name = rdcstr("main");
    entry.stage = stage.stage;
    const ShaderReflection *refl = g_replay->GetShader(pipeline, stage.id, entry);
    // A stage the replay cannot reflect is left out of the reply, and the others still go in.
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

    // Disassembly is made only when the shader has no source files or when a target was asked for.
    if (!hasFiles || !target.empty()) {
      rdcarray<rdcstr> offered = g_replay->GetDisassemblyTargets(true);
      std::string chosen = target;
      // An asked target is used as given, even if it is not offered. Otherwise the first preferred
      // name that is offered wins: for Vulkan offering {"GLSL", "SPIR-V"}, "SPIR-V" is chosen,
      // since "SPIR-V (RenderDoc)" is absent. Failing that, the first offered target is used.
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
          // Without source files, the disassembly also serves as the source.
          if (!hasFiles) obj["source"] = std::move(text);
        }
        // The offered targets are listed only when some target was chosen, even if its disassembly
        // came back empty.
        json list = json::array();
        for (const rdcstr &t : offered) list.push_back(rdcToStr(t));
        obj["disassemblyTargets"] = std::move(list);
      }
    }
    // The lookup uses the bound shader's id, which is the original that an applied edit replaces.
    auto applied = g_shaderReplacementStates.find(stage.id);
    if (applied != g_shaderReplacementStates.end()) appendShaderReplacementInfo(obj, applied->second);
    shaders[stage.name] = std::move(obj);
  }
  return makeResult(id, json{{"eventId", eventId}, {"shaders", std::move(shaders)}});
}
