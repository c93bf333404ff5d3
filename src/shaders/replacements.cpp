/*
 * Keeps the applied replacements by original shader and takes them out again:
 * removeShaderReplacements takes out all of them, and clearShaderReplacement takes out one,
 * skipping the replay calls when no replay is active.
 */
#include "shaders/replacements.h"

#include "core/session_state.h"

std::map<ResourceId, ShaderReplacementState> g_shaderReplacementStates;

void removeShaderReplacements() {
  for (const auto &[original, state] : g_shaderReplacementStates) {
    g_replay->RemoveReplacement(original);
    if (!state.replacementId.isNull()) g_replay->FreeTargetResource(state.replacementId);
  }
  // The map is cleared after the loop, because erasing entries inside the range-for would
  // invalidate its iterator.
  g_shaderReplacementStates.clear();
}

void clearShaderReplacement(ResourceId originalId) {
  auto it = g_shaderReplacementStates.find(originalId);
  if (it == g_shaderReplacementStates.end()) return;
  if (g_replay) {
    g_replay->RemoveReplacement(originalId);
    if (!it->second.replacementId.isNull()) g_replay->FreeTargetResource(it->second.replacementId);
  }
  g_shaderReplacementStates.erase(it);
}
