/*
 * Writes actions, recursing through their children, and textures as JSON objects whose keys are in
 * alphabetical order. It also counts in advance the bytes an action array's contents take.
 * actionsJsonSize follows writeActionJson key by key, so a change to what one writes needs the
 * same change in the other.
 */
#include "inspect/reply_text.h"

void writeActionJson(JsonWriter &w, const ActionDescription &a, const SDFile *structured) {
  w.beginObject().member("actionId", a.actionId);
  if (!a.children.empty()) {
    w.key("children").beginArray();
    for (const ActionDescription &c : a.children) writeActionJson(w, c, structured);
    w.endArray();
  }
  w.member("eventId", a.eventId).member("flags", a.flags).key("name");
  // A custom name is written as it is; otherwise actionName supplies the name.
  if (!a.customName.empty())
    w.value(std::string_view(a.customName.c_str(), a.customName.size()));
  else
    w.value(actionName(a, structured));
  if (a.numIndices != 0) w.member("numIndices", a.numIndices);
  if (a.numInstances > 1) w.member("numInstances", a.numInstances);
  w.endObject();
}

namespace {

// Counts decimal digits, with 0 counting as one: 9 gives 1, 10 gives 2 and 4294967295 gives 10.
size_t digits(uint32_t v) {
  size_t n = 1;
  for (; v >= 10; v /= 10) n++;
  return n;
}

}  // namespace

size_t actionsJsonSize(const rdcarray<ActionDescription> &actions, const SDFile *structured) {
  size_t size = actions.empty() ? 0 : actions.size() - 1;  // the commas
  for (const ActionDescription &a : actions) {
    // {"actionId":,"eventId":,"flags":,"name":""}
    size += 43 + digits(a.actionId) + digits(a.eventId) + digits(a.flags);
    // The fixed 43 is the template above, including the name's quotes. Children add 14 for the key
    // and brackets, plus their own total.
    if (!a.children.empty()) size += 14 + actionsJsonSize(a.children, structured);  // ,"children":[]
    if (!a.customName.empty())
      size += a.customName.size();
    else if (const SDChunk *chunk = actionNameChunk(a, structured))
      size += chunk->name.size() + 2;
    if (a.numIndices != 0) size += 14 + digits(a.numIndices);     // ,"numIndices":
    if (a.numInstances > 1) size += 16 + digits(a.numInstances);  // ,"numInstances":
  }
  return size;
}

void writeTextureJson(JsonWriter &w, const TextureDescription &t, ResourceNames &names) {
  // The three flag bits are the ones presentation.cpp names kColorTarget, kDepthTarget and
  // kSwapBuffer. A sample count of 0 is reported as 1, and the id is written as a decimal string.
  w.beginObject()
      .member("arraySize", t.arraysize)
      .member("byteSize", t.byteSize)
      .member("compCount", t.format.compCount)
      .member("cubemap", t.cubemap)
      .member("depth", t.depth)
      .member("format", formatToStr(t.format))
      .member("height", t.height)
      .member("isColorTarget", (t.creationFlags & 0x2) != 0)
      .member("isDepthTarget", (t.creationFlags & 0x4) != 0)
      .member("isSwapBuffer", (t.creationFlags & 0x10) != 0)
      .member("mips", t.mips)
      .member("msaaQuality", t.msQual)
      .member("msaaSamples", t.msSamp == 0 ? 1u : t.msSamp)
      .member("name", names(t.resourceId))
      .member("resourceId", std::to_string(t.resourceId.id))
      .member("textureType", textureTypeToStr(t.type))
      .member("usage", textureUsageToStr(t.creationFlags))
      .member("width", t.width)
      .endObject();
}
