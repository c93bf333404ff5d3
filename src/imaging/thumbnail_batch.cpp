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
#include "imaging/imaging.h"
#include "imaging/imaging_workers.h"
#include "imaging/png_reply.h"
#include "imaging/preview_pipeline.h"
#include "imaging/render_outputs.h"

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

// Encodes a drawn thumbnail; on a worker. A thumbnail is small: its PNG is
// encoded on the worker alone.
void encodeThumbnail(ThumbEntry &e) {
  PixelBytes pixels(std::move(e.pixels));
  e.pixels = std::vector<uint8_t>();
  ReplyPng png;
  const bool ok = e.rgba ? encodePng(PngImage::converted(std::move(pixels), 256, 256, {}), png)
                         : encodePng(PngImage::rgb(std::move(pixels), 256, 256), png);
  if (!ok) {
    e.error = "png encode failed";
    return;
  }
  base64Append(png.bytes.data(), png.bytes.size(), e.base64);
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

// Draws one item's thumbnail into its entry, or sets the entry's error; the
// pixels are left for encoding.
void drawThumbnail(const json &item, const rdcarray<TextureDescription> &list, ThumbEntry &e) {
  if (!item.is_object()) (void)item.value("resourceId", json());  // "cannot use value() with ..."
  const ResourceId texId = params::getResourceId(item, "resourceId");
  const uint32_t mip = params::getU32(item, "mip", 0);
  e.resourceId = std::to_string(texId.id);

  const PreviewTexture tex = findPreviewTexture(list, texId);
  if (!tex.hasSize()) {
    e.error = "texture not found";
    return;
  }
  if (!ensureThumbOutput()) {
    e.error = "thumbnail output unavailable";
    return;
  }
  bytebuf pixels = g_thumbOut->DrawThumbnail(256, 256, texId, {mip, 0, 0}, CompType::Typeless);
  const size_t n = pixels.size();
  if (n == 0) {
    e.error = "thumbnail draw empty";
    return;
  }
  // Only exactly four bytes a pixel is RGBA here.
  if (n != kThumbRGBA && n < kThumbRGB) {
    e.error = "thumbnail size mismatch";
    return;
  }
  e.texFormat = tex.formatText();
  e.compCount = tex.desc->format.compCount;
  e.rgba = n == kThumbRGBA;
  // Copied: the library's array is released on this thread, not on a worker.
  e.pixels.assign(pixels.data(), pixels.data() + (e.rgba ? kThumbRGBA : kThumbRGB));
}

Reply batchReply(int id, uint32_t eventId, const std::vector<std::unique_ptr<ThumbEntry>> &entries) {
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

}  // namespace

Reply handleGetTextureThumbBatch(int id, const json &params) {
  const uint32_t requested = params::getU32(params, "eventId", 0);
  const json &textures = params::member(params, "textures");
  // A frame without events moves the replay to event 0.
  const uint32_t eventId = eventOrLast(requested);
  ensureEvent(eventId);
  const rdcarray<TextureDescription> &list = g_replay->GetTextures();

  const std::vector<const json *> items = itemsOf(textures);
  std::vector<std::unique_ptr<ThumbEntry>> entries;
  entries.reserve(items.size());
  WorkerPool::Batch encoding(imagingWorkers());
  for (const json *item : items) {
    entries.push_back(std::make_unique<ThumbEntry>());
    ThumbEntry &e = *entries.back();
    drawThumbnail(*item, list, e);
    if (e.error.empty()) encoding.run([&e] { encodeThumbnail(e); });
  }
  encoding.wait();
  return batchReply(id, eventId, entries);
}
