// getTexturePreview: a PNG of one mip level of one texture at an event. Pixels
// come from software ASTC decoding, from the library's rendering (render
// targets, swap-chain images, multisampled textures) or from the library's own
// saving into a temporary file, with rendering as the last resort.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "imaging/astc_decode.h"
#include "imaging/gpu_render.h"
#include "imaging/image_encoding.h"
#include "imaging/imaging.h"
#include "imaging/png_reply.h"
#include "inspect/inspect_shared.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// The temporary files of library saving live in one private directory (made
// once per process) under the system temporary directory, so no other local
// user can plant a file or a link under the predictable name. Removed at exit.
std::string g_privateTempDir;

void removePrivateTempDir() {
  std::error_code ec;
  if (!g_privateTempDir.empty()) fs::remove_all(platform::pathFromUtf8(g_privateTempDir), ec);
}

const std::string &privateTempDir() {
  if (!g_privateTempDir.empty()) return g_privateTempDir;
  g_privateTempDir = platform::makePrivateTempDirectory("tavrix-");
  std::atexit(removePrivateTempDir);
  platform::removeDirectoryOnAbnormalExit(g_privateTempDir.c_str());
  return g_privateTempDir;
}

// The whole file; empty when it cannot be read.
std::vector<uint8_t> readWholeFile(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = platform::openFile(path, "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  if (std::ferror(f)) bytes.clear();
  std::fclose(f);
  return bytes;
}

struct Footprint {
  int w;
  int h;
};
// clang-format off
constexpr Footprint kAstcFootprints[] = {{4, 4},  {5, 4},  {5, 5},  {6, 5},   {6, 6},   {8, 5},   {8, 6},
                                         {8, 8},  {10, 5}, {10, 6}, {10, 8},  {10, 10}, {12, 10}, {12, 12}};
// clang-format on

// Software decoding of an ASTC level of width by height. False sends the
// request on to the other paths.
bool decodeAstcPreview(ResourceId id, uint32_t mip, uint32_t width, uint32_t height, bool srgb, int channel,
                       ReplyPng &png) {
  std::fprintf(stderr, "[tavrix] ASTC texture detected, using native software decompression\n");
  bytebuf data = g_replay->GetTextureData(id, {mip, 0, 0});
  if (data.empty()) {
    std::fprintf(stderr, "[tavrix] GetTextureData returned empty for ASTC texture\n");
    return false;
  }
  const Footprint *block = nullptr;
  uint64_t blocksX = 0, blocksY = 0;
  for (const Footprint &f : kAstcFootprints) {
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

  if (channel >= 0 && channel <= 3) {
    applyChannelExtractToRGBA(rgba, channel);
  } else {
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  }
  if (!encodePNGForReply(std::move(rgba), width, height, png)) return false;
  std::fprintf(stderr, "[tavrix] ASTC decoded: %ux%u block=%dx%d srgb=%d\n", width, height, block->w, block->h,
               srgb ? 1 : 0);
  return true;
}

uint32_t mipSize(uint32_t size, uint32_t mip) { return mip >= 32 ? 1u : std::max(1u, size >> mip); }

}  // namespace

Reply handleGetTexturePreview(int id, const json &params) {
  if (!g_replay) return makeError(id, -1, "No replay active");
  const ResourceId resId = params::getResourceId(params, "resourceId");
  const uint32_t mip = params::getU32(params, "mip", 0);
  const uint32_t requestedEvent = params::getU32(params, "eventId", 0);
  const int channel = params::getI32(params, "channelExtract", -1);
  const std::string idText = std::to_string(resId.id);
  std::fprintf(stderr, "[tavrix] getTexturePreview: resourceId=%s mip=%u eventId=%u channel=%d\n", idText.c_str(),
               mip, requestedEvent, channel);

  uint32_t eventId = requestedEvent;
  if (eventId == 0) eventId = findMaxEventId(g_replay->GetRootActions());
  if (eventId != 0) {
    std::fprintf(stderr, "[tavrix] Setting frame event to %u for texture preview\n", eventId);
    if (eventId != g_currentEventId) ensureEvent(eventId);
  }

  uint32_t W = 0, H = 0, compCount = 0, samples = 1, flags = 0;
  uint32_t formatType = 1, compType = 0;
  std::string fmt;
  for (const TextureDescription &t : g_replay->GetTextures()) {
    if (t.resourceId != resId) continue;
    W = t.width;
    H = t.height;
    compCount = t.format.compCount;
    samples = t.msSamp == 0 ? 1 : t.msSamp;
    flags = t.creationFlags;
    formatType = uint32_t(t.format.type);
    compType = uint32_t(t.format.compType);
    fmt = formatToStr(t.format);
    break;
  }
  const bool swapbuffer = (flags & uint32_t(TextureCategory::SwapBuffer)) != 0;
  std::fprintf(stderr,
               "[tavrix] getTexturePreview resolved: currentEvent=%u resource=%s name=%s size=%ux%u samples=%u "
               "compCount=%u fmt=%s swapbuffer=%d\n",
               g_currentEventId, idText.c_str(), resNameLookup(resId).c_str(), W, H, samples, compCount, fmt.c_str(),
               swapbuffer ? 1 : 0);

  ReplyPng png;
  bool astcResult = false;
  if (formatType == uint32_t(ResourceFormatType::ASTC) && W != 0 && H != 0) {
    // Another mip's data is that level's: decode it at the level's own size.
    astcResult = decodeAstcPreview(resId, mip, mipSize(W, mip), mipSize(H, mip),
                                   compType == uint32_t(CompType::UNormSRGB), channel, png);
    if (!astcResult) png = ReplyPng();
  }

  if (!astcResult) {
    const bool isDepth = (formatType >= 19 && formatType <= 22) || compType == uint32_t(CompType::Depth);
    const uint32_t rtMask = uint32_t(TextureCategory::ColorTarget) | uint32_t(TextureCategory::DepthTarget) |
                            uint32_t(TextureCategory::SwapBuffer);
    bool rendered = false;
    if (W != 0 && H != 0 && (samples > 1 || (flags & rtMask) != 0)) {
      std::fprintf(stderr, "[tavrix] GPU render preferred (%s): rtLike=%d swapbuffer=%d samples=%u depth=%d\n",
                   fmt.c_str(), (flags & rtMask) != 0 ? 1 : 0, swapbuffer ? 1 : 0, samples, isDepth ? 1 : 0);
      rendered = renderTextureGPU(resId, mip, W, H, samples, channel, isDepth, png);
      if (!rendered) std::fprintf(stderr, "[tavrix] GPU render failed, falling back to SaveTexture\n");
    }
    if (!rendered) {
      const std::string path = privateTempDir() + "/rdctex_" + idText + ".png";
      std::fprintf(stderr, "[tavrix] SaveTexture: %ux%u fmt=%s -> %s\n", W, H, fmt.c_str(), path.c_str());
      TextureSave save;
      save.resourceId = resId;
      save.typeCast = CompType::Typeless;
      save.destType = FileType::PNG;
      save.mip = static_cast<int32_t>(mip);
      save.comp.blackPoint = 0.0f;
      save.comp.whitePoint = 1.0f;
      save.sample.mapToArray = false;
      save.sample.sampleIndex = 0xFFFFFFFFu;
      save.slice.sliceIndex = 0;
      save.slice.slicesAsGrid = false;
      save.slice.sliceGridWidth = 1;
      save.slice.cubeCruciform = false;
      save.channelExtract = channel;
      save.alpha = AlphaMapping::Discard;
      save.alphaCol = FloatVector{0.0f, 0.0f, 0.0f, 0.0f};
      save.jpegQuality = 90;
      // From before the library writes it until it is gone, a signal takes the file with the directory.
      platform::AbnormalExitFile pending(path);
      ResultDetails saved = g_replay->SaveTexture(save, rdcstr(path));
      if (saved.code == 0) {
        png.bytes = readWholeFile(path);
        fs::remove(platform::pathFromUtf8(path));  // raises when the file cannot be deleted
      } else {
        const std::string message = resultMessage(saved);
        std::fprintf(stderr, "[tavrix] SaveTexture failed (%s) \xE2\x80\x94 falling back to GPU render path\n",
                     message.c_str());
        png = ReplyPng();
        if (!renderTextureGPU(resId, mip, W, H, samples, channel, isDepth, png))
          return makeError(id, -3, "SaveTexture failed: " + message + "; GPU fallback also failed");
      }
    }
  }

  if (png.empty()) return makeError(id, -5, "Texture data is empty");
  // The image is the bulk of the reply: its base64 text goes straight into the line.
  return pngReply(
      id, std::move(png),
      [=](JsonWriter &w, uint64_t size) {
        w.member("compCount", compCount)
            .member("format", "png")
            .member("height", H)
            .member("size", size)
            .member("texFormat", fmt)
            .member("width", W);
      },
      [=](uint64_t size) {
        std::fprintf(stderr, "[tavrix] Texture ready: %zu bytes PNG, %ux%u, fmt=%s, astcFallback=%d\n", size_t(size),
                     W, H, fmt.c_str(), astcResult ? 1 : 0);
      });
}
