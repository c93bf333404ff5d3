// getDisassemblyTargets, getShaderEntryPoints and getShaderSource: one shader of
// the active replay, looked at without moving the replay.
#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "shaders/replacements.h"
#include "shaders/shader_shared.h"
#include "shaders/shaders.h"

// Lists the disassembly targets the library reports, passing true to it, as plain strings.
json handleGetDisassemblyTargets(int id) {
  json targets = json::array();
  for (const rdcstr &t : g_replay->GetDisassemblyTargets(true)) targets.push_back(rdcToStr(t));
  return makeResult(id, json{{"targets", std::move(targets)}});
}

json handleGetShaderEntryPoints(int id, const json &params) {
  const ResourceId shader = params::getResourceId(params, "resourceId");
  json entries = json::array();
  for (const ShaderEntryPoint &e : g_replay->GetShaderEntryPoints(shader))
    entries.push_back({{"name", rdcToStr(e.name)}, {"stage", uint32_t(e.stage)}});
  return makeResult(id, json{{"entryPoints", std::move(entries)}});
}

// Only the low 8 bits of stage are kept, so 0x105 becomes stage 5. An empty entryPoint is passed
// to GetShader as it is.
json handleGetShaderSource(int id, const json &params) {
  const ResourceId shader = params::getResourceId(params, "resourceId");
  const ResourceId pipeline = params::getResourceId(params, "pipelineId");
  const std::string entryPoint = params::getString(params, "entryPoint");
  const ShaderStage stage = ShaderStage(params::getU32(params, "stage", 0) & 0xFFu);
  const std::string target = params::getString(params, "target");

  ShaderEntryPoint entry;
  entry.name = rdcstr(entryPoint);
  entry.stage = stage;
  const ShaderReflection *refl = g_replay->GetShader(pipeline, shader, entry);
  if (!refl) return makeError(id, -2, "GetShader returned null");

  json result = json::object();
  result["entryPoint"] = rdcToStr(refl->entryPoint);
  result["stage"] = uint32_t(refl->stage);
  // The stage is sent under two keys with the same value.
  result["shaderStage"] = uint32_t(refl->stage);
  result["hasReplacement"] = false;
  // Disassembly is produced only when the client names a target.
  if (!target.empty()) result["disassembly"] = rdcToStr(g_replay->DisassembleShader(shader, refl, rdcstr(target)));
  // Only the size of the raw bytes is sent; both keys are absent when there are none.
  if (!refl->rawBytes.empty()) {
    result["hasRawBytes"] = true;
    result["rawBytesSize"] = uint64_t(refl->rawBytes.size());
  }
  // Debug info is written first so that an applied edit's keys replace it, and hasReplacement
  // turns true.
  appendShaderDebugInfo(result, refl->debugInfo);
  auto applied = g_shaderReplacementStates.find(shader);
  if (applied != g_shaderReplacementStates.end()) appendShaderReplacementInfo(result, applied->second);
  return makeResult(id, std::move(result));
}
