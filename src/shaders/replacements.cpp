#include "shaders/replacements.h"

#include "core/session_state.h"

std::map<ResourceId, ShaderReplacementState> g_shaderReplacementStates;

void removeShaderReplacements() {
  for (const auto &[original, state] : g_shaderReplacementStates) {
    g_replay->RemoveReplacement(original);
    if (!state.replacementId.isNull()) g_replay->FreeTargetResource(state.replacementId);
  }
  g_shaderReplacementStates.clear();
}
