// getTextureThumbBatch: 256 by 256 thumbnails of several textures at one event,
// drawn by the library on the thumbnail output. The library is called on the
// request thread, item after item; the thumbnails are encoded on the imaging
// room's workers meanwhile, and the reply keeps the request's order.
#include <memory>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "imaging/image_encoding.h"
#include "imaging/imaging.h"
#include "imaging/imaging_workers.h"
#include "imaging/render_outputs.h"
#include "inspect/inspect_shared.h"

namespace {

constexpr size_t kThumbRGBA = 256 * 256 * 4;
constexpr size_t kThumbRGB = 256 * 256 * 3;

struct ThumbEntry {
  std::string resourceId;
  std::string error;  // set on failure
  std::string texFormat;
  uint32_t compCount = 0;
  std::vector<uint8_t> pixels;  // what the library drew, until encoded
  bool rgba = false;
  std::string base64;  // the PNG's text, written on the worker too
};

// Encodes a drawn thumbnail; on a worker.
void encodeThumbnail(ThumbEntry &e) {
  std::vector<uint8_t> png;
  bool ok = false;
  if (e.rgba) {
    for (size_t i = 3; i < e.pixels.size(); i += 4) e.pixels[i] = 255;
    ok = encodePNGToMemory(e.pixels, 256, 256, png);
  } else {
    ok = encodeRGBToPNG(e.pixels.data(), kThumbRGB, 256, 256, png);
  }
  e.pixels = std::vector<uint8_t>();
  if (!ok) {
    e.error = "png encode failed";
    return;
  }
  base64Append(png.data(), png.size(), e.base64);
}

// The request's items: an array's elements, an object's member values, a
// single value of another type as one item, none for null.
std::vector<const json *> itemsOf(const json &textures) {
  std::vector<const json *> items;
  if (textures.is_null()) return items;
  if (textures.is_array() || textures.is_object()) {
    for (const json &item : textures) items.push_back(&item);
  } else {
    items.push_back(&textures);
  }
  return items;
}

}  // namespace

Reply handleGetTextureThumbBatch(int id, const json &params) {
  if (!g_replay) return makeError(id, -1, "No replay active");
  uint32_t eventId = params::getU32(params, "eventId", 0);
  const json &textures = params::member(params, "textures");
  if (eventId == 0) eventId = findMaxEventId(g_replay->GetRootActions());
  if (eventId != g_currentEventId) ensureEvent(eventId);
  const rdcarray<TextureDescription> &list = g_replay->GetTextures();

  const std::vector<const json *> items = itemsOf(textures);
  std::vector<std::unique_ptr<ThumbEntry>> entries;
  entries.reserve(items.size());
  WorkerPool::Batch encoding(imagingWorkers());
  for (const json *item : items) {
    if (!item->is_object()) (void)item->value("resourceId", json());  // "cannot use value() with ..."
    const ResourceId texId = params::getResourceId(*item, "resourceId");
    const uint32_t mip = params::getU32(*item, "mip", 0);
    entries.push_back(std::make_unique<ThumbEntry>());
    ThumbEntry &e = *entries.back();
    e.resourceId = std::to_string(texId.id);

    const TextureDescription *tex = nullptr;
    for (const TextureDescription &t : list)
      if (t.resourceId == texId) {
        tex = &t;
        break;
      }
    if (!tex || tex->width == 0 || tex->height == 0) {
      e.error = "texture not found";
      continue;
    }
    if (!ensureThumbOutput()) {
      e.error = "thumbnail output unavailable";
      continue;
    }
    bytebuf pixels = g_thumbOut->DrawThumbnail(256, 256, texId, {mip, 0, 0}, CompType::Typeless);
    const size_t n = pixels.size();
    if (n == 0) {
      e.error = "thumbnail draw empty";
      continue;
    }
    if (n != kThumbRGBA && n < kThumbRGB) {
      e.error = "thumbnail size mismatch";
      continue;
    }
    e.texFormat = formatToStr(tex->format);
    e.compCount = tex->format.compCount;
    e.rgba = n == kThumbRGBA;
    e.pixels.assign(pixels.data(), pixels.data() + (e.rgba ? kThumbRGBA : kThumbRGB));
    encoding.run([&e] { encodeThumbnail(e); });
  }
  encoding.wait();

  size_t expected = 64;
  for (const auto &e : entries) expected += e->base64.size() + 160;
  return writtenResult(id, expected, [&](JsonWriter &w) {
    w.beginObject().member("eventId", eventId).key("results").beginArray();
    for (const auto &e : entries) {
      w.beginObject();
      if (e->error.empty()) {
        w.key("base64")
            .plainStringValue([&](std::string &out) { out += e->base64; })
            .member("compCount", e->compCount)
            .member("format", "png")
            .member("height", 256)
            .member("resourceId", e->resourceId)
            .member("texFormat", e->texFormat)
            .member("width", 256);
      } else {
        w.member("error", e->error).member("resourceId", e->resourceId);
      }
      w.endObject();
    }
    w.endArray().endObject();
  });
}
