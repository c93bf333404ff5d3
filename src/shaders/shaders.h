// Shader tooling: the methods that read and edit the active replay's shaders.
// Each returns the complete reply envelope, and runs only with a replay active
// (its row in the dispatch table needs one).
#pragma once

#include "core/json.h"

json handleGetDisassemblyTargets(int id);
json handleGetShaderEntryPoints(int id, const json &params);
json handleGetShaderSource(int id, const json &params);
json handleGetShaderSourceForEvent(int id, const json &params);
json handleCompileShaderEdit(int id, const json &params);
json handleApplyShaderEdit(int id, const json &params);
json handleRevertShaderEdit(int id, const json &params);
