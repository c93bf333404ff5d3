// getTexturePreview: a PNG of one mip level of one texture at an event. Pixels
// come from software ASTC decoding, from the library's rendering (render
// targets, swap-chain images, multisampled textures) or from the library's own
// saving into a temporary file, with rendering as the last resort.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "imaging/astc_decode.h"
#include "imaging/gpu_render.h"
#include "imaging/imaging.h"
#include "imaging/png_container.h"
#include "imaging/png_reply.h"
#include "imaging/preview_pipeline.h"
#include "imaging/save_texture.h"

namespace {

struct TexturePreviewRequest {
  ResourceId id;
  std::string idText;
  uint32_t mip = 0;
  uint32_t eventId = 0;  // as requested: 0 is the last event of the frame
  int channel = -1;
};

TexturePreviewRequest readRequest(const json &params) {
  TexturePreviewRequest r;
  r.id = params::getResourceId(params, "resourceId");
  r.mip = params::getU32(params, "mip", 0);
  r.eventId = params::getU32(params, "eventId", 0);
  r.channel = params::getI32(params, "channelExtract", -1);
  r.idText = std::to_string(r.id.id);
  std::fprintf(stderr, "[tavrix] getTexturePreview: resourceId=%s mip=%u eventId=%u channel=%d\n", r.idText.c_str(),
               r.mip, r.eventId, r.channel);
  return r;
}

// A frame without events leaves the replay where it is.
void selectEvent(uint32_t requested) {
  const uint32_t eventId = eventOrLast(requested);
  if (eventId == 0) return;
  std::fprintf(stderr, "[tavrix] Setting frame event to %u for texture preview\n", eventId);
  ensureEvent(eventId);
}

uint32_t creationFlags(const PreviewTexture &tex) { return tex.desc ? tex.desc->creationFlags : 0; }
bool isSwapBuffer(const PreviewTexture &tex) { return creationFlags(tex) & uint32_t(TextureCategory::SwapBuffer); }

void logResolved(const TexturePreviewRequest &req, const PreviewTexture &tex) {
  std::fprintf(stderr,
               "[tavrix] getTexturePreview resolved: currentEvent=%u resource=%s name=%s size=%ux%u samples=%u "
               "compCount=%u fmt=%s swapbuffer=%d\n",
               g_currentEventId, req.idText.c_str(), tex.name().c_str(), tex.width, tex.height,
               tex.samples, tex.desc ? uint32_t(tex.desc->format.compCount) : 0u, tex.formatText().c_str(),
               isSwapBuffer(tex) ? 1 : 0);
}

uint32_t mipSize(uint32_t size, uint32_t mip) { return mip >= 32 ? 1u : std::max(1u, size >> mip); }

// Software decoding of an ASTC level of width by height. False sends the
// request on to the other paths, with png left empty.
bool decodeAstcLevel(ResourceId id, uint32_t mip, uint32_t width, uint32_t height, bool srgb, int channel,
                     ReplyPng &png) {
  std::fprintf(stderr, "[tavrix] ASTC texture detected, using native software decompression\n");
  bytebuf data = g_replay->GetTextureData(id, {mip, 0, 0});
  if (data.empty()) {
    std::fprintf(stderr, "[tavrix] GetTextureData returned empty for ASTC texture\n");
    return false;
  }
  const AstcFootprint *block = nullptr;
  uint64_t blocksX = 0, blocksY = 0;
  for (const AstcFootprint &f : kAstcFootprints) {
    uint64_t bx = (uint64_t(width) + uint64_t(f.w) - 1) / uint64_t(f.w);
    uint64_t by = (uint64_t(height) + uint64_t(f.h) - 1) / uint64_t(f.h);
    if (bx * by * 16 == data.size()) {
      block = &f;
      blocksX = bx;
      blocksY = by;
      break;
    }
  }
  if (!block) {
    std::fprintf(stderr, "[tavrix] Could not deduce ASTC block size from %zu bytes for %ux%u\n", data.size(),
                 width, height);
    return false;
  }

  std::vector<uint8_t> rgba(size_t(width) * height * 4, 0);
  uint8_t texels[12 * 12 * 4];
  const uint8_t *src = data.data();
  for (uint64_t by = 0; by < blocksY; by++) {
    for (uint64_t bx = 0; bx < blocksX; bx++, src += 16) {
      if (!decodeAstcBlock(texels, src, srgb, block->w, block->h)) {
        for (int i = 0; i < block->w * block->h; i++) {
          texels[i * 4 + 0] = 0;
          texels[i * 4 + 1] = 0;
          texels[i * 4 + 2] = 0;
          texels[i * 4 + 3] = 255;
        }
      }
      const uint64_t x0 = bx * uint64_t(block->w), y0 = by * uint64_t(block->h);
      for (int ty = 0; ty < block->h && y0 + uint64_t(ty) < height; ty++) {
        uint64_t cols = std::min<uint64_t>(uint64_t(block->w), width - x0);
        std::memcpy(&rgba[((y0 + uint64_t(ty)) * width + x0) * 4], &texels[ty * block->w * 4], size_t(cols) * 4);
      }
    }
  }

  // As a colour readback without its alpha: a channel of 0 to 3 becomes grey,
  // any other makes the image opaque.
  if (!encodePng(PngImage::converted(std::move(rgba), width, height, {.channel = channel}), png)) return false;
  std::fprintf(stderr, "[tavrix] ASTC decoded: %ux%u block=%dx%d srgb=%d\n", width, height, block->w, block->h,
               srgb ? 1 : 0);
  return true;
}

bool decodeAstcPreview(const TexturePreviewRequest &req, const PreviewTexture &tex, ReplyPng &png) {
  // Without a decoder an ASTC texture is one like any other: the library draws or saves it.
  if (!astcDecoderBuilt() || !tex.hasSize() || tex.desc->format.type != ResourceFormatType::ASTC) return false;
  // Another mip's data is that level's: decode it at the level's own size.
  return decodeAstcLevel(req.id, req.mip, mipSize(tex.width, req.mip), mipSize(tex.height, req.mip),
                         tex.desc->format.compType == CompType::UNormSRGB, req.channel, png);
}

// The library's saving into a temporary PNG, with rendering again when it fails.
std::optional<ReplyError> saveThroughLibrary(const TexturePreviewRequest &req, const PreviewTexture &tex,
                                             ReplyPng &png) {
  const std::string path = temporaryTexturePath(req.id);
  const std::string fmt = tex.formatText();
  std::fprintf(stderr, "[tavrix] SaveTexture: %ux%u fmt=%s -> %s\n", tex.width, tex.height, fmt.c_str(),
               path.c_str());
  const TextureSave options =
      textureSaveOptions(req.id, FileType::PNG, static_cast<int32_t>(req.mip), 0, req.channel, AlphaMapping::Discard);
  const ResultDetails saved = saveAndReadBack(options, path, png.bytes);
  if (saved.code == 0) {
    // A file cut short (a full disk the library did not notice) is no image: it counts as one that could not be read.
    if (!png.bytes.empty() && !isWholePng(png.bytes)) {
      std::fprintf(stderr, "[tavrix] SaveTexture wrote %zu bytes that are not a whole PNG\n", png.bytes.size());
      png.bytes.clear();
    }
    return std::nullopt;
  }
  const std::string message = resultMessage(saved);
  std::fprintf(stderr, "[tavrix] SaveTexture failed (%s) \xE2\x80\x94 falling back to GPU render path\n",
               message.c_str());
  png = ReplyPng();
  if (renderTextureGPU(req.id, req.mip, tex.width, tex.height, tex.samples, req.channel, tex.isDepth, png))
    return std::nullopt;
  return ReplyError{-3, "SaveTexture failed: " + message + "; GPU fallback also failed"};
}

// Rendering first for render targets, swap-chain images and multisampled
// textures; the library's saving for the rest and when rendering fails.
std::optional<ReplyError> renderOrSave(const TexturePreviewRequest &req, const PreviewTexture &tex, ReplyPng &png) {
  constexpr uint32_t kRenderTargetLike = uint32_t(TextureCategory::ColorTarget) |
                                         uint32_t(TextureCategory::DepthTarget) |
                                         uint32_t(TextureCategory::SwapBuffer);
  const bool rtLike = (creationFlags(tex) & kRenderTargetLike) != 0;
  if (tex.hasSize() && (tex.samples > 1 || rtLike)) {
    std::fprintf(stderr, "[tavrix] GPU render preferred (%s): rtLike=%d swapbuffer=%d samples=%u depth=%d\n",
                 tex.formatText().c_str(), rtLike ? 1 : 0, isSwapBuffer(tex) ? 1 : 0, tex.samples,
                 tex.isDepth ? 1 : 0);
    if (renderTextureGPU(req.id, req.mip, tex.width, tex.height, tex.samples, req.channel, tex.isDepth, png))
      return std::nullopt;
    std::fprintf(stderr, "[tavrix] GPU render failed, falling back to SaveTexture\n");
  }
  return saveThroughLibrary(req, tex, png);
}

// The image is the bulk of the reply: its base64 text goes straight into the line.
Reply previewReply(int id, ReplyPng png, const PreviewTexture &tex, bool astc) {
  const uint32_t compCount = tex.desc ? tex.desc->format.compCount : 0, W = tex.width, H = tex.height;
  return pngReply(
      id, std::move(png),
      [=, fmt = tex.formatText()](JsonWriter &w, uint64_t size) {
        w.member("compCount", compCount)
            .member("format", "png")
            .member("height", H)
            .member("size", size)
            .member("texFormat", fmt)
            .member("width", W);
      },
      [=, fmt = tex.formatText()](uint64_t size) {
        std::fprintf(stderr, "[tavrix] Texture ready: %zu bytes PNG, %ux%u, fmt=%s, astcFallback=%d\n", size_t(size),
                     W, H, fmt.c_str(), astc ? 1 : 0);
      });
}

}  // namespace

Reply handleGetTexturePreview(int id, const json &params) {
  const TexturePreviewRequest req = readRequest(params);
  selectEvent(req.eventId);
  const PreviewTexture tex = findPreviewTexture(g_replay->GetTextures(), req.id);
  logResolved(req, tex);

  ReplyPng png;
  const bool astc = decodeAstcPreview(req, tex, png);
  if (!astc)
    if (std::optional<ReplyError> failed = renderOrSave(req, tex, png)) return makeError(id, *failed);
  if (png.empty()) return makeError(id, -5, "Texture data is empty");
  return previewReply(id, std::move(png), tex, astc);
}
