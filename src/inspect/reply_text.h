// Actions and textures written through the reply writer, in the JSON library's
// sorted-key bytes. The two list replies use it: building a document of a large
// frame first would cost more than writing it.
#pragma once

#include "core/json_writer.h"
#include "inspect/inspect_shared.h"
#include "inspect/pipeline_shared.h"

void writeActionJson(JsonWriter &w, const ActionDescription &action, const SDFile *structured);
// The length of the text writeActionJson writes for each of the actions, with
// the commas between them: exact unless a name needs escaping.
size_t actionsJsonSize(const rdcarray<ActionDescription> &actions, const SDFile *structured);
void writeTextureJson(JsonWriter &w, const TextureDescription &texture, ResourceNames &names);
