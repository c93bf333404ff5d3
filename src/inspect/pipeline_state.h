// getPipelineState: the full pipeline state of one event.
#pragma once

#include "core/envelope.h"
#include "core/json.h"

Reply handleGetPipelineState(int id, const json &params);
