// Texture imaging: the methods it answers.
#pragma once

#include "core/json.h"

json handleGetTexturePreview(int id, const json &params);
json handleSaveTexture(int id, const json &params);
