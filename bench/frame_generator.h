// Writes large stand-in captures for the frame-browsing benchmarks.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace frame_generator {

using json = nlohmann::json;

// A frame of `passes` marker passes, each holding `groups` nested markers of
// `draws` indexed draws; every draw has two API events and takes its name from
// the structured data. passes * (1 + groups * (1 + draws)) actions in all.
inline json nestedActions(uint32_t passes, uint32_t groups, uint32_t draws) {
  json capture = {{"driver", "Vulkan"}};
  capture["chunks"] = json::array({
      {{"name", "vkCmdBeginRenderPass"}},
      {{"name", "vkCmdBindPipeline"}},
      {{"name", "vkCmdDrawIndexed"}},
      {{"name", "vkCmdDraw"}},
  });
  json roots = json::array();
  uint32_t event = 1;
  for (uint32_t p = 0; p < passes; p++) {
    json pass = {{"eventId", event++}, {"name", "Pass " + std::to_string(p)}, {"flags", 0x40}};
    json groupList = json::array();
    for (uint32_t g = 0; g < groups; g++) {
      json group = {{"eventId", event++}, {"name", "Material group " + std::to_string(g)}, {"flags", 0x40}};
      json drawList = json::array();
      for (uint32_t d = 0; d < draws; d++) {
        bool indexed = d % 3 != 0;
        uint32_t bind = event++, draw = event++;
        // clang-format off
        drawList.push_back({{"eventId", draw},
                            {"actionId", draw / 2},
                            {"flags", indexed ? 0x10002 : 0x2},
                            {"numIndices", 3 * (d % 500 + 1)},
                            {"numInstances", d % 7 == 0 ? 4 : 1},
                            {"events", {{{"eventId", bind}, {"chunkIndex", 1}},
                                        {{"eventId", draw}, {"chunkIndex", indexed ? 2 : 3}}}}});
        // clang-format on
      }
      group["children"] = std::move(drawList);
      groupList.push_back(std::move(group));
    }
    pass["children"] = std::move(groupList);
    roots.push_back(std::move(pass));
  }
  capture["actions"] = std::move(roots);
  return capture;
}

// `resources` named resources and `textures` textures spread over them; one
// texture in ten names a resource that is not listed.
inline json texturesOverResources(uint32_t textures, uint32_t resources) {
  json capture = {{"driver", "D3D12"}};
  json resList = json::array();
  for (uint32_t r = 1; r <= resources; r++)
    resList.push_back({{"id", r}, {"type", r % 19}, {"name", "Resource " + std::to_string(r)}});
  capture["resources"] = std::move(resList);
  json texList = json::array();
  uint32_t stride = resources / textures;
  for (uint32_t t = 0; t < textures; t++) {
    uint64_t id = t % 10 == 9 ? uint64_t(resources) + 1000 + t : uint64_t(t) * stride + stride;
    texList.push_back({{"id", id},
                       {"format", {{"type", t % 30}, {"compType", t % 10}, {"compCount", 4}, {"compByteWidth", 1}}},
                       {"type", 4},
                       {"width", 256u << (t % 4)},
                       {"height", 256u << (t % 3)},
                       {"mips", 9},
                       {"msSamp", t % 5 == 0 ? 4 : 1},
                       {"creationFlags", t % 32},
                       {"byteSize", 262144u << (t % 4)}});
  }
  capture["textures"] = std::move(texList);
  return capture;
}

}  // namespace frame_generator
