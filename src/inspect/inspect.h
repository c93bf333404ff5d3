// Frame inspection: the methods that read the active replay's frame. Each returns
// the complete reply envelope, and runs only with a replay active (its row in
// the dispatch table needs one).
#pragma once

#include "core/envelope.h"
#include "core/json.h"

// Loop branches.
Reply getRootActionsBranch(int id);
Reply getTexturesBranch(int id);

// Handlers.
json handleGetResources(int id);
json handleGetCaptureStatistics(int id);
json handleGetTimings(int id);
json handleGetEventChunks(int id, const json &params);
json handleGetBufferContents(int id, const json &params);
Reply handleGetMeshData(int id, const json &params);
Reply handleGetPipelineConstantBufferContents(int id, const json &params);

// Forgets what inspection keeps for the replay (the indexes of its lists); the
// replay's close calls it.
void dropReplayIndexes();
