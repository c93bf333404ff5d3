// getResources and getTextures: the capture's resource and texture lists.
#include "core/convert.h"
#include "core/envelope.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"

json handleGetResources(int id) {
  if (!g_replay) return makeError(id, -1, "No replay active");
  const rdcarray<ResourceDescription> &list = g_replay->GetResources();
  json resources = json::array();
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

json getTexturesBranch(int id) {
  if (!g_replay) return makeError(id, -1, "No replay active");
  const rdcarray<TextureDescription> &list = g_replay->GetTextures();
  // One request names every texture: index the resource list once for it.
  ResourceNameIndex names;
  json textures = json::array();
  textures.get_ref<json::array_t &>().reserve(list.size());
  for (const TextureDescription &t : list) textures.push_back(textureToJson(t, names));
  json result = json::object();
  result["textures"] = std::move(textures);
  result["count"] = list.size();
  return makeResult(id, std::move(result));
}
