// getResources and getTextures: the capture's resource and texture lists.
#include "core/convert.h"
#include "core/envelope.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"
#include "inspect/reply_text.h"

// Each resource becomes an object of resourceId, name and type, with the 64-bit id written as a
// decimal string rather than a JSON number, and count is the length of the replay's list.
json handleGetResources(int id) {
  const rdcarray<ResourceDescription> &list = g_replay->GetResources();
  json resources = json::array();
  // Reserving the list's length up front lets every push_back below append without regrowing the
  // array.
  resources.get_ref<json::array_t &>().reserve(list.size());
  for (const ResourceDescription &r : list) {
    json entry = json::object();
    entry["resourceId"] = std::to_string(r.resourceId.id);
    entry["name"] = rdcToStr(r.name);
    entry["type"] = r.type;
    resources.push_back(std::move(entry));
  }
  json result = json::object();
  result["resources"] = std::move(resources);
  result["count"] = list.size();
  return makeResult(id, std::move(result));
}

// The texture list is written straight through the reply writer, with 400 bytes per texture as the
// size guess. One ResourceNames serves every texture, so its resource index is fetched on the
// first lookup and reused for the rest.
Reply getTexturesBranch(int id) {
  const rdcarray<TextureDescription> &list = g_replay->GetTextures();
  ResourceNames names;
  return writtenResult(id, list.size() * 400, [&](JsonWriter &w) {
    w.beginObject().member("count", list.size()).key("textures").beginArray();
    for (const TextureDescription &t : list) writeTextureJson(w, t, names);
    w.endArray().endObject();
  });
}
