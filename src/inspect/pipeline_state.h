// getPipelineState: the full pipeline state of one event.
#pragma once

#include "core/json.h"

json handleGetPipelineState(int id, const json &params);
