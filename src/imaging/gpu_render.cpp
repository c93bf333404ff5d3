/*
 * Turns one texture at the current event into a PNG by trying up to three drawing paths in order:
 * a thumbnail drawn by the shared overlay output, then a texture display read back from that same
 * output, then a temporary 256 by 256 output when that readback comes back empty. The first two
 * paths feed one conversion that uses the depth flag and the channel. The last path encodes its
 * bytes at the fixed size with the default reading. ensureOverlayOutput must succeed before
 * g_overlayOut is drawn through.
 */
#include "imaging/gpu_render.h"

#include <cstdio>
#include <string>

#include "core/session_state.h"
#include "imaging/preview_pipeline.h"
#include "imaging/render_outputs.h"

namespace {

// The last resort: a temporary 256 by 256 output, shut down before returning.
// Its readback is taken as it comes, without the requested channel.
bool renderThroughTemporaryOutput(const TextureDisplay &display, ReplyPng &png) {
  // A new output is made on each call, and it is shut down before any encoding, so no path that
  // returns after it was created leaves it open.
  IReplayOutput *temp = g_replay->CreateOutput(createPreviewWindowingData(256, 256), ReplayOutputType::Texture);
  if (!temp) return false;
  Readback r = drawAndReadBack(*temp, display, 256, 256, ReadbackCheck::AtLeastRGB);
  temp->Shutdown();
  std::fprintf(stderr, "[tavrix] Thumbnail GPU readback -> %zu bytes\n", r.bytes.size());
  if (!r.ok()) return false;
  // Four bytes a pixel go through the converter with the default reading; otherwise the bytes are
  // taken as RGB.
  if (r.rgba()) return encodePng(PngImage::converted(std::move(r.bytes), 256, 256, {}), png);
  return encodePng(PngImage::rgb(std::move(r.bytes), 256, 256), png);
}

}  // namespace

bool renderTextureGPU(ResourceId id, uint32_t mip, uint32_t width, uint32_t height, uint32_t samples,
                      int channel, bool isDepth, ReplyPng &png) {
  // A missing replay or a zero dimension fails before anything is logged or drawn.
  if (!g_replay || width == 0 || height == 0) return false;
  const std::string idText = std::to_string(id.id);
  std::fprintf(stderr,
               "[tavrix] renderTextureGPU: event=%u resource=%s mip=%u size=%ux%u samples=%u depth=%d channel=%d\n",
               g_currentEventId, idText.c_str(), mip, width, height, samples, isDepth ? 1 : 0, channel);
  if (!ensureOverlayOutput(width, height)) return false;

  // The thumbnail is drawn from the subresource the display would show.
  const TextureDisplay display =
      textureDisplay({.id = id, .mip = mip, .samples = samples, .isDepth = isDepth, .channel = channel});
  // An empty thumbnail is the only trigger for the readback path below.
  bytebuf pixels = g_overlayOut->DrawThumbnail(width, height, id, display.subresource, CompType::Typeless);
  if (!pixels.empty()) {
    std::fprintf(stderr, "[tavrix] DrawThumbnail: event=%u resource=%s %ux%u -> %zu bytes (channel=%d)\n",
                 g_currentEventId, idText.c_str(), width, height, pixels.size(), channel);
  } else {
    Readback r = drawAndReadBack(*g_overlayOut, display, width, height, ReadbackCheck::AtLeastRGB);
    std::fprintf(stderr, "[tavrix] ReadbackOutputTexture: event=%u resource=%s %ux%u -> %zu bytes (channel=%d)\n",
                 g_currentEventId, idText.c_str(), width, height, r.bytes.size(), channel);
    // Only an Empty status falls through to the temporary output; a readback of any other status
    // moves on to encoding.
    if (r.status == Readback::Status::Empty) {
      std::fprintf(stderr, "[tavrix] Full-size GPU readback empty, trying thumbnail-style fallback\n");
      return renderThroughTemporaryOutput(display, png);
    }
    pixels = std::move(r.bytes);
  }

  // Fewer than three bytes a pixel fails here, whichever of the two drew them.
  return encodePng(PngImage::converted(std::move(pixels), width, height, {isDepth, channel}), png);
}
