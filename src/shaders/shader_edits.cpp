// compileShaderEdit, applyShaderEdit and revertShaderEdit: edited shaders built
// by the library, put in place of the capture's own and taken out again.
#include <string>

#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "shaders/replacements.h"
#include "shaders/shader_shared.h"
#include "shaders/shaders.h"

namespace {

// The log of a build as errors and diagnostics of a result.
void addBuildLog(json &result, const ShaderCompileRequest &request, const ShaderFileIndex &names,
                 const ShaderCompileOperationResult &built) {
  // An empty log adds neither errors nor diagnostics.
  if (built.output.empty()) return;
  result["errors"] = built.output;
  json diagnostics = parseShaderCompileDiagnostics(built.output, request.files, names, built.lineMappings,
                                                   request.entryFileIndex);
  if (!diagnostics.empty()) result["diagnostics"] = std::move(diagnostics);
}

}  // namespace

json handleCompileShaderEdit(int id, const json &params) {
  ShaderCompileRequest request;
  // Only a malformed request gets an error reply; build failures come back as results with
  // compiled false.
  if (std::optional<ReplyError> failed = parseShaderCompileRequest(params, request)) return makeError(id, *failed);

  json result = {{"originalResourceId", std::to_string(request.originalId.id)}, {"compiled", false}};
  const ShaderFileIndex names(request.files);
  ShaderCompileOperationResult built;
  // A failure before the build, such as include expansion, is reported as errors, and compiled
  // stays false.
  if (std::optional<std::string> failed = compileShaderEditRequest(request, names, built)) {
    result["errors"] = *failed;
    return makeResult(id, std::move(result));
  }
  addBuildLog(result, request, names, built);
  if (!built.shaderId.isNull()) {
    result["compiled"] = true;
    // Compiling only checks the edit: a built shader is freed at once, and nothing is replaced.
    g_replay->FreeTargetResource(built.shaderId);
  }
  return makeResult(id, std::move(result));
}

json handleApplyShaderEdit(int id, const json &params) {
  ShaderCompileRequest request;
  if (std::optional<ReplyError> failed = parseShaderCompileRequest(params, request)) return makeError(id, *failed);

  json result = {{"originalResourceId", std::to_string(request.originalId.id)}, {"applied", false}};
  const ShaderFileIndex names(request.files);
  ShaderCompileOperationResult built;
  if (std::optional<std::string> failed = compileShaderEditRequest(request, names, built)) {
    // A failed apply still takes out the previous edit, so the capture's own shader is back in
    // use.
    clearShaderReplacement(request.originalId);
    result["errors"] = *failed;
    return makeResult(id, std::move(result));
  }
  addBuildLog(result, request, names, built);
  // The old edit stays in place while the new one builds; it goes whatever the outcome.
  clearShaderReplacement(request.originalId);
  // After a failed build, applied stays false and the original is active again.
  if (built.shaderId.isNull()) return makeResult(id, std::move(result));

  // Everything needed to describe or rebuild the edit is recorded; clearShaderReplacement later
  // frees replacementId, whether for this original or for all of them.
  g_replay->ReplaceResource(request.originalId, built.shaderId);
  ShaderReplacementState state;
  state.replacementId = built.shaderId;
  state.stage = request.stage;
  state.sourceEncoding = request.sourceEncoding;
  state.compileFlags = request.compileFlags;
  state.entryPoint = request.entryPoint;
  state.entryFileIndex = request.entryFileIndex;
  state.files = request.files;
  // Keyed by original, and cleared just above, so one original has at most one recorded
  // replacement.
  g_shaderReplacementStates[request.originalId] = std::move(state);
  result["applied"] = true;
  result["replacementResourceId"] = std::to_string(built.shaderId.id);
  return makeResult(id, std::move(result));
}

json handleRevertShaderEdit(int id, const json &params) {
  const ResourceId shader = params::getResourceId(params, "resourceId");
  if (shader.isNull()) return makeError(id, -2, "resourceId is required");
  // This is read before clearing, since clearing erases the entry.
  const bool applied = g_shaderReplacementStates.count(shader) != 0;
  clearShaderReplacement(shader);
  json result = {{"originalResourceId", std::to_string(shader.id)}, {"reverted", applied}};
  // Reverting a shader that has no edit is not an error reply: reverted is false, and errors
  // explains why.
  if (!applied) result["errors"] = "No applied shader replacement was active for this resource.";
  return makeResult(id, std::move(result));
}
