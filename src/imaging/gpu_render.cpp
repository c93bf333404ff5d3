#include "imaging/gpu_render.h"

#include <cstdio>
#include <string>

#include "core/session_state.h"
#include "imaging/image_encoding.h"
#include "imaging/render_outputs.h"

namespace {

TextureDisplay previewDisplay(ResourceId id, uint32_t mip, uint32_t sample, int channel, bool isDepth) {
  TextureDisplay d;
  d.resourceId = id;
  d.typeCast = CompType::Typeless;
  d.rangeMin = 0.0f;
  d.rangeMax = 1.0f;
  d.scale = -1.0f;
  DisplayChannelMask mask = displayChannelMask(channel, isDepth);
  d.red = mask.red;
  d.green = mask.green;
  d.blue = mask.blue;
  d.alpha = mask.alpha;
  d.flipY = false;
  d.hdrMultiplier = -1.0f;
  d.decodeYUV = false;
  d.linearDisplayAsGamma = true;
  d.customShaderId = ResourceId();
  d.subresource = {mip, 0, sample};
  d.rawOutput = false;
  d.xOffset = 0.0f;
  d.yOffset = 0.0f;
  d.backgroundColor = FloatVector{0.0f, 0.0f, 0.0f, 0.0f};
  d.overlay = DebugOverlay::NoOverlay;
  return d;
}

constexpr size_t kThumbRGBA = 256 * 256 * 4;
constexpr size_t kThumbRGB = 256 * 256 * 3;

// The last resort: a temporary 256 by 256 output, shut down before returning.
bool renderThroughTemporaryOutput(const TextureDisplay &display, ReplyPng &png) {
  IReplayOutput *temp = g_replay->CreateOutput(createPreviewWindowingData(256, 256), ReplayOutputType::Texture);
  if (!temp) return false;
  temp->SetTextureDisplay(display);
  temp->Display();
  bytebuf pixels = temp->ReadbackOutputTexture();
  temp->Shutdown();
  std::fprintf(stderr, "[tavrix] Thumbnail GPU readback -> %zu bytes\n", pixels.size());
  const size_t n = pixels.size();
  if (n >= kThumbRGBA) {
    std::vector<uint8_t> rgba(pixels.data(), pixels.data() + kThumbRGBA);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return encodePNGToMemory(rgba, 256, 256, png.bytes);
  }
  if (n >= kThumbRGB) return encodeRGBToPNG(pixels.data(), kThumbRGB, 256, 256, png.bytes);
  return false;
}

}  // namespace

bool renderTextureGPU(ResourceId id, uint32_t mip, uint32_t width, uint32_t height, uint32_t samples,
                      int channel, bool isDepth, ReplyPng &png) {
  if (!g_replay || width == 0 || height == 0) return false;
  const std::string idText = std::to_string(id.id);
  std::fprintf(stderr,
               "[tavrix] renderTextureGPU: event=%u resource=%s mip=%u size=%ux%u samples=%u depth=%d channel=%d\n",
               g_currentEventId, idText.c_str(), mip, width, height, samples, isDepth ? 1 : 0, channel);
  if (!ensureOverlayOutput(width, height)) return false;

  const uint32_t sample = samples > 1 && !isDepth ? 0xFFFFFFFFu : 0u;
  bytebuf pixels = g_overlayOut->DrawThumbnail(width, height, id, {mip, 0, sample}, CompType::Typeless);
  if (!pixels.empty()) {
    std::fprintf(stderr, "[tavrix] DrawThumbnail: event=%u resource=%s %ux%u -> %zu bytes (channel=%d)\n",
                 g_currentEventId, idText.c_str(), width, height, pixels.size(), channel);
  } else {
    const TextureDisplay display = previewDisplay(id, mip, sample, channel, isDepth);
    g_overlayOut->SetTextureDisplay(display);
    g_overlayOut->Display();
    pixels = g_overlayOut->ReadbackOutputTexture();
    std::fprintf(stderr, "[tavrix] ReadbackOutputTexture: event=%u resource=%s %ux%u -> %zu bytes (channel=%d)\n",
                 g_currentEventId, idText.c_str(), width, height, pixels.size(), channel);
    if (pixels.empty()) {
      std::fprintf(stderr, "[tavrix] Full-size GPU readback empty, trying thumbnail-style fallback\n");
      return renderThroughTemporaryOutput(display, png);
    }
  }

  return encodeReadbackForReply(std::move(pixels), width, height, isDepth, channel, false, png);
}
