// Frame inspection: the methods that read the active replay's frame. Each returns
// the complete reply envelope.
#pragma once

#include "core/json.h"

// Loop branches.
json getRootActionsBranch(int id);
json getTexturesBranch(int id);

// Handlers.
json handleGetResources(int id);
json handleGetCaptureStatistics(int id);
json handleGetTimings(int id);
json handleGetEventChunks(int id, const json &params);
json handleGetBufferContents(int id, const json &params);
