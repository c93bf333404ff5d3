// Texture imaging: the methods it answers.
#pragma once

#include "core/envelope.h"
#include "core/json.h"

Reply handleGetTexturePreview(int id, const json &params);
json handleSaveTexture(int id, const json &params);
