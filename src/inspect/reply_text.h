// The JSON text of actions and textures written straight into a string, byte for
// byte what serialising actionToJson / textureToJson gives (sorted keys, compact).
// The two list replies use it: building a document of a large frame first would
// cost more than writing it.
#pragma once

#include <string>
#include <string_view>

#include "inspect/inspect_shared.h"

// A JSON string literal as the output writer serialises it.
void appendJsonString(std::string &out, std::string_view text);
void appendActionJson(std::string &out, const ActionDescription &action, const SDFile *structured);
void appendTextureJson(std::string &out, const TextureDescription &texture, ResourceNameIndex &names);
