// The shader replacements applied to the running replay: the shader tools'
// session item. Request thread only.
#pragma once

#include <map>

#include "replay/replay_types.h"
#include "shaders/shader_records.h"

// Keyed by the original shader, in ascending id order.
extern std::map<ResourceId, ShaderReplacementState> g_shaderReplacementStates;

// Takes every replacement out of the active replay, in ascending order of the
// original's id (RemoveReplacement, then FreeTargetResource of a replacement id
// that is not 0), and empties the map. Needs an active replay.
void removeShaderReplacements();

// Takes the applied edit of one original shader out, if any: out of the replay
// when one is active (RemoveReplacement, then FreeTargetResource), out of the map always.
void clearShaderReplacement(ResourceId originalId);
