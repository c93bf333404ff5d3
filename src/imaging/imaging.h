// Texture imaging: the methods it answers, each run only with a replay active
// (its row in the dispatch table needs one).
#pragma once

#include "core/envelope.h"
#include "core/json.h"

Reply handleGetTexturePreview(int id, const json &params);
Reply handleGetCurrentDrawPreview(int id, const json &params);
Reply handleGetDrawcallOverlay(int id, const json &params);
Reply handleGetTextureThumbBatch(int id, const json &params);
json handleSaveTexture(int id, const json &params);
