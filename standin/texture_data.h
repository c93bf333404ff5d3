// Texture content of a stand-in capture: the pixels of every level (generated
// patterns or stored bytes), the raw data GetTextureData hands out (ASTC blocks
// included) and the image files SaveTexture writes. docs/standin/imaging.md
// describes the capture members read here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "replay/resources.h"
#include "replay/texture_save.h"
#include "standin.h"

namespace standin {

struct TextureEntry {
  TextureDescription desc;
  json source;  // the texture's entry in the capture
};

class TextureStore {
 public:
  TextureStore(const json &capture, const rdcarray<TextureDescription> &textures,
               const rdcarray<TextureDescription> &unlisted);

  // The content of textures whose pixels the stand-in draws ("draws", "draw"):
  // the drawer fills a level, and the version changes whenever that content may
  // differ (standin/scene.cpp). Without a drawer such textures are generated as
  // any other pattern.
  using Drawer = std::function<bool(ResourceId, uint32_t mip, uint32_t w, uint32_t h, std::vector<uint8_t> &)>;
  void setDrawer(Drawer drawer, std::function<uint64_t()> version);
  // Changes whenever a drawn texture's content may have changed; what is drawn
  // from the textures is kept by it.
  uint64_t generation();

  // The first texture with that id, or null.
  const TextureEntry *find(ResourceId id) const;
  // RGBA8 pixels of one level (rows from the top) and its size; null when the
  // texture or the level does not exist. Made once per replay and kept.
  const std::vector<uint8_t> *pixels(ResourceId id, uint32_t mip, uint32_t &width, uint32_t &height);

  // A level laid out as layoutPixels does, made once per layout and kept: the
  // full-size thumbnails of previews ask for the same bytes request after request.
  const bytebuf *laidOutLevel(ResourceId id, uint32_t mip, const std::string &layout);

  // Every level of every texture made now, with its full-size thumbnail.
  void prepare();

  bytebuf textureData(ResourceId id, const Subresource &sub);
  ResultDetails save(const TextureSave &options, const std::string &path);

 private:
  bool drawn(const TextureEntry &e) const;

  std::vector<TextureEntry> m_entries;
  std::map<std::pair<uint64_t, uint32_t>, std::vector<uint8_t>> m_levels;
  Drawer m_drawer;
  std::function<uint64_t()> m_drawVersion;
  uint64_t m_drawnAt = 0;  // the version the drawn levels kept were made at
  std::map<std::tuple<uint64_t, uint32_t, std::string>, bytebuf> m_laidOut;
};

// The byte layout a knob asks for an output of width by height: a string, or an
// object keyed by "WxH" with "*" as the default; fallback when neither says.
std::string layoutFor(const json &knob, uint32_t width, uint32_t height, const std::string &fallback);
// width x height RGBA pixels laid out as "rgb", "rgba", "empty" or "bytes:N"
// (the RGBA image when N reaches 4 bytes a pixel, else the RGB one, cut or
// padded to N bytes).
bytebuf layoutPixels(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height, const std::string &layout);

uint32_t levelSize(uint32_t size, uint32_t mip);
bool decodeBase64(const std::string &text, std::vector<uint8_t> &out);

}  // namespace standin
