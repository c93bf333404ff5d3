// getCurrentDrawPreview: a PNG of what an event of the frame produced, drawn by
// the library into the shared texture output and read back; with an overlay
// mode, one of the library's debug overlays composited over it (or, for NaN,
// drawn by the library itself).
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "imaging/image_encoding.h"
#include "imaging/imaging.h"
#include "imaging/overlay_candidates.h"
#include "imaging/png_reply.h"
#include "imaging/render_outputs.h"
#include "inspect/inspect_shared.h"
#include "inspect/pipeline_shared.h"

namespace {

struct ModeEntry {
  const char *text;
  DebugOverlay overlay;
};
constexpr ModeEntry kModes[] = {
    // clang-format off
    {"drawcall", DebugOverlay::Drawcall},         {"wireframe", DebugOverlay::Wireframe},
    {"depth", DebugOverlay::Depth},               {"stencil", DebugOverlay::Stencil},
    {"backfacecull", DebugOverlay::BackfaceCull}, {"viewportscissor", DebugOverlay::ViewportScissor},
    // clang-format on
    {"nan", DebugOverlay::NaN},
};

bool isDepthFormat(const ResourceFormat &f) {
  const uint32_t type = uint32_t(f.type);
  return (type >= 19 && type <= 22) || f.compType == CompType::Depth;
}

const TextureDescription *findTexture(const rdcarray<TextureDescription> &textures, ResourceId id) {
  for (const TextureDescription &t : textures)
    if (t.resourceId == id) return &t;
  return nullptr;
}

// The output's size, each side that is 0 or below replaced by the texture's.
void outputSize(uint32_t w, uint32_t h, int32_t &ow, int32_t &oh) {
  rdcpair<int32_t, int32_t> dims = g_overlayOut->GetDimensions();
  ow = dims.first > 0 ? dims.first : int32_t(w);
  oh = dims.second > 0 ? dims.second : int32_t(h);
}

TextureDisplay fillPreviewTextureDisplay(ResourceId id, uint32_t w, uint32_t h, uint32_t samples, bool isDepth,
                                         int channel, DebugOverlay overlay) {
  TextureDisplay d;
  d.resourceId = id;
  d.typeCast = CompType::Typeless;
  d.rangeMin = 0.0f;
  d.rangeMax = 1.0f;
  const DisplayChannelMask mask = displayChannelMask(channel, isDepth);
  d.red = mask.red;
  d.green = mask.green;
  d.blue = mask.blue;
  d.alpha = mask.alpha;
  d.flipY = false;
  d.decodeYUV = false;
  d.rawOutput = false;
  d.hdrMultiplier = -1.0f;
  d.linearDisplayAsGamma = true;
  d.customShaderId = ResourceId();
  d.subresource = {0, 0, !isDepth && samples > 1 ? 0xFFFFFFFFu : 0u};
  d.backgroundColor = FloatVector{0.0f, 0.0f, 0.0f, 0.0f};
  d.overlay = overlay;
  int32_t ow = 0, oh = 0;
  outputSize(w, h, ow, oh);
  float f = std::min(w != 0 ? float(ow) / float(w) : 1.0f, h != 0 ? float(oh) / float(h) : 1.0f) * 0.9f;
  if (!(f > 0.0f)) f = 1.0f;
  d.scale = f;
  d.xOffset = (float(ow) - float(w) * f) / 2.0f;
  d.yOffset = (float(oh) - float(h) * f) / 2.0f;
  return d;
}

// A readback of the output's display, converted to RGBA rows when encoded.
struct Readback {
  bytebuf bytes;
  uint32_t width = 0, height = 0;
  bool isDepth = false;
  int channel = -1;
  std::string error;  // empty on success

  void rows(uint32_t y0, uint32_t y1, std::vector<uint8_t> &rgba) const {
    convertReadbackRowsToRGBA(bytes.data(), bytes.size(), width, height, y0, y1, isDepth, channel, false, rgba);
  }
};

// Draws the output's display and reads it back.
Readback readbackPreview(uint32_t w, uint32_t h, bool isDepth, int channel) {
  Readback r;
  g_overlayOut->Display();
  r.bytes = g_overlayOut->ReadbackOutputTexture();
  if (r.bytes.empty()) {
    r.error = "Current draw preview readback empty";
    return r;
  }
  int32_t ow = 0, oh = 0;
  outputSize(w, h, ow, oh);
  if (uint64_t(r.bytes.size()) < uint64_t(ow) * uint64_t(oh) * 3) {
    std::fprintf(stderr, "[tavrix] current draw preview size mismatch: got %zu bytes for output %dx%d (texture %ux%u)\n",
                 r.bytes.size(), ow, oh, w, h);
    r.error = "Current draw preview size mismatch";
    return r;
  }
  r.width = uint32_t(ow);
  r.height = uint32_t(oh);
  r.isDepth = isDepth;
  r.channel = channel;
  return r;
}

// Rows y0 to y1 of the base image (RGBA) with the overlay's colour blended in
// where the mask covers it. The overlay's two readbacks are read in place: their
// red, green and blue bytes are what converting them would give.
void blendOverlayRows(std::vector<uint8_t> &base, uint32_t y0, uint32_t y1, const Readback &color,
                      const Readback &mask) {
  const uint64_t pixels = uint64_t(color.width) * color.height;
  const size_t colorStep = uint64_t(color.bytes.size()) >= 4 * pixels ? 4 : 3;
  const size_t maskStep = uint64_t(mask.bytes.size()) >= 4 * pixels ? 4 : 3;
  const size_t first = size_t(y0) * color.width;
  const size_t n = std::min(base.size() / 4, size_t(y1 - y0) * color.width);
  const uint8_t *c = color.bytes.data() + first * colorStep;
  const uint8_t *m = mask.bytes.data() + first * maskStep;
  uint8_t *b = base.data();
  for (size_t i = 0; i < n; i++, b += 4, c += colorStep, m += maskStep) {
    const uint32_t a = m[0];
    if (a <= 4) continue;
    for (size_t k = 0; k < 3; k++) b[k] = uint8_t(std::min<uint32_t>(255, (b[k] * (255 - a) + 127) / 255 + c[k]));
    b[3] = 255;
  }
}

}  // namespace

Reply handleGetCurrentDrawPreview(int id, const json &params) {
  if (!g_replay) return makeError(id, -1, "No replay active");
  uint32_t eventId = params::getU32(params, "eventId", 0);
  const int channel = params::getI32(params, "channelExtract", -1);
  const std::string modeParam = params::getString(params, "overlayMode", "none");
  const bool gammaRequest = params::getBool(params, "baseGammaEnabled", true);
  const ResourceId requestedId = params::getResourceId(params, "resourceId");
  const ResourceId overlayRequest = params::getResourceId(params, "overlayResourceId");
  const std::string requestLabel = params::getString(params, "label", "");

  std::string mode;
  for (char c : modeParam) mode += char(std::tolower(static_cast<unsigned char>(c)));
  DebugOverlay overlay = DebugOverlay::NoOverlay;
  if (mode.empty() || mode == "none") {
    mode = "none";
  } else {
    bool known = false;
    for (const ModeEntry &m : kModes)
      if (mode == m.text) {
        overlay = m.overlay;
        known = true;
      }
    if (!known) return makeError(id, -10, "Unsupported overlay mode: " + modeParam);
  }

  if (eventId == 0) {
    eventId = findMaxEventId(g_replay->GetRootActions());
    if (eventId == 0) return makeError(id, -2, "No event selected");
  }
  if (eventId != g_currentEventId) ensureEvent(eventId);
  const ActionDescription *action = findReplayActionByEventId(g_replay->GetRootActions(), eventId);
  if (!action) return makeError(id, -3, "Action not found for event");
  const rdcarray<TextureDescription> &textures = g_replay->GetTextures();

  // The preview texture: the client's, the event's own output, or the frame's presentation image.
  ResourceId previewId;
  std::string label;
  bool forcedDepth = false;
  ResourceId firstOutput;
  for (ResourceId out : action->outputs)
    if (!out.isNull()) {
      firstOutput = out;
      break;
    }
  if (!requestedId.isNull()) {
    previewId = requestedId;
    label = requestLabel.empty() ? "Current Draw Preview" : requestLabel;
  } else if (!firstOutput.isNull()) {
    previewId = firstOutput;
    label = "Current Draw Output";
  } else if (!action->depthOut.isNull()) {
    previewId = action->depthOut;
    label = "Current Draw Depth";
    forcedDepth = true;
  } else if (!action->copyDestination.isNull()) {
    previewId = action->copyDestination;
    label = "Current Draw Copy Dest";
  } else {
    if (textures.empty()) return makeError(id, -4, "No current draw output available");
    ResourceNames names;
    TextureIndex index(textures);
    if (ResourceId color = presentationColorTarget(textures, names, index); !color.isNull()) {
      previewId = color;
      label = "Presentation";
    } else if (ResourceId depth = presentationDepthTarget(textures, names, index); !depth.isNull()) {
      previewId = depth;
      label = "Presentation Depth";
      forcedDepth = true;
    } else {
      return makeError(id, -4, "No current draw output available");
    }
  }

  std::vector<OverlayCandidate> candidates;
  if (overlay != DebugOverlay::NoOverlay) {
    if (!(action->flags & ActionClass::Draw))
      return makeError(id, -11, "Overlay mode requires a draw event. Select a drawcall event.");
    candidates = buildOverlayCandidates(*action, previewId, overlayRequest, textures);
    if (candidates.empty())
      return makeError(id, -11, "Overlay mode requires a color render target at the selected draw event.");
  }

  const TextureDescription *preview = findTexture(textures, previewId);
  if (!preview || preview->width == 0 || preview->height == 0)
    return makeError(id, -5, "Preview texture not found");
  uint32_t W = preview->width, H = preview->height, S = preview->msSamp == 0 ? 1 : preview->msSamp;
  std::string texFormat = formatToStr(preview->format);
  bool isDepth = forcedDepth || isDepthFormat(preview->format);
  const std::string previewText = std::to_string(previewId.id);
  std::fprintf(stderr, "[tavrix] getCurrentDrawPreview: eventId=%u overlay=%s gammaRequest=%d resource=%s size=%ux%u\n",
               eventId, mode.c_str(), gammaRequest ? 1 : 0, previewText.c_str(), W, H);

  if (!ensureOverlayOutput(W, H)) return makeError(id, -6, "CreateOutput returned null");
  TextureDisplay previewDisplay = fillPreviewTextureDisplay(previewId, W, H, S, isDepth, channel, overlay);

  // The shown texture: the preview texture, or the candidate the overlay was drawn for.
  ResourceId shownId = previewId;
  ResourceId overlayId;
  if (overlay != DebugOverlay::NoOverlay) {
    bool found = false;
    for (const OverlayCandidate &c : candidates) {
      const std::string cid = std::to_string(c.id.id);
      const TextureDescription *t = findTexture(textures, c.id);
      if (!t || t->width == 0 || t->height == 0) {
        std::fprintf(stderr, "[tavrix] overlay candidate skipped: resource=%s source=%s reason=missing-texture\n",
                     cid.c_str(), c.source.c_str());
        continue;
      }
      if (isDepthFormat(t->format)) {
        std::fprintf(stderr, "[tavrix] overlay candidate skipped: resource=%s source=%s reason=depth-format\n",
                     cid.c_str(), c.source.c_str());
        continue;
      }
      if (!ensureOverlayOutput(t->width, t->height)) return makeError(id, -6, "CreateOutput returned null");
      if (overlay == DebugOverlay::NaN) {
        std::fprintf(stderr,
                     "[tavrix] inline overlay candidate selected: resource=%s source=%s size=%ux%u overlay=%s\n",
                     cid.c_str(), c.source.c_str(), t->width, t->height, mode.c_str());
        shownId = c.id;
        found = true;
        break;
      }
      const uint32_t cs = t->msSamp == 0 ? 1 : t->msSamp;
      g_overlayOut->SetTextureDisplay(
          fillPreviewTextureDisplay(c.id, t->width, t->height, cs, false, channel, overlay));
      const ResourceId result = g_overlayOut->GetDebugOverlayTexID();
      std::fprintf(stderr,
                   "[tavrix] overlay candidate attempt: resource=%s source=%s size=%ux%u overlay=%s result=%s\n",
                   cid.c_str(), c.source.c_str(), t->width, t->height, mode.c_str(),
                   result.isNull() ? "" : std::to_string(result.id).c_str());
      if (result.isNull()) continue;
      std::fprintf(stderr, "[tavrix] current draw overlay ready: mode=%s preview=%s base=%s overlay=%s\n",
                   mode.c_str(), previewText.c_str(), cid.c_str(), std::to_string(result.id).c_str());
      shownId = c.id;
      overlayId = result;
      found = true;
      break;
    }
    if (!found && overlay != DebugOverlay::NaN)
      return makeError(id, -12,
                       "RenderDoc did not produce a debug overlay texture for any candidate resource at this event");
    if (overlay == DebugOverlay::NaN)
      std::fprintf(stderr, "[tavrix] current draw inline overlay ready: mode=%s preview=%s base=%s\n", mode.c_str(),
                   previewText.c_str(), std::to_string(shownId.id).c_str());
    if (shownId != previewId) {
      const TextureDescription *shown = findTexture(textures, shownId);
      label = "Current Draw Output";
      texFormat = formatToStr(shown->format);
      W = shown->width;
      H = shown->height;
      S = shown->msSamp == 0 ? 1 : shown->msSamp;
      isDepth = false;
      if (!ensureOverlayOutput(W, H)) return makeError(id, -6, "CreateOutput returned null");
    }
  }

  // Whether the client's gamma choice applies to the shown texture.
  const TextureDescription *shown = findTexture(textures, shownId);
  bool gammaEnabled = gammaRequest, gammaAvailable = true;
  if (shown->creationFlags & uint32_t(TextureCategory::SwapBuffer)) {
    gammaEnabled = !(shown->format.type == ResourceFormatType::Regular && shown->format.compByteWidth == 2);
    gammaAvailable = false;
  } else if (shown->format.compType == CompType::UNormSRGB) {
    gammaEnabled = false;
    gammaAvailable = false;
  }
  const std::string shownText = std::to_string(shownId.id);
  std::fprintf(stderr, "[tavrix] current draw gamma state: enabled=%d available=%d display=%s format=%s\n",
               gammaEnabled ? 1 : 0, gammaAvailable ? 1 : 0, shownText.c_str(), formatToStr(shown->format).c_str());

  Readback image, overlayColor, overlayMask;
  if (overlay == DebugOverlay::NoOverlay || overlay == DebugOverlay::NaN) {
    TextureDisplay d = previewDisplay;
    if (overlay == DebugOverlay::NaN) {
      d = fillPreviewTextureDisplay(shownId, W, H, S, isDepth, channel, overlay);
      std::fprintf(stderr, "[tavrix] rendering inline overlay directly: mode=%s gamma=%d resource=%s size=%ux%u\n",
                   mode.c_str(), gammaEnabled ? 1 : 0, shownText.c_str(), W, H);
    }
    d.linearDisplayAsGamma = gammaEnabled;
    g_overlayOut->SetTextureDisplay(d);
    image = readbackPreview(W, H, isDepth, channel);
    if (!image.error.empty()) return makeError(id, -7, image.error);
  } else {
    TextureDisplay base = fillPreviewTextureDisplay(shownId, W, H, S, isDepth, channel, DebugOverlay::NoOverlay);
    base.linearDisplayAsGamma = gammaEnabled;
    g_overlayOut->SetTextureDisplay(base);
    image = readbackPreview(W, H, isDepth, channel);
    if (!image.error.empty()) return makeError(id, -7, image.error);

    uint32_t ovW = 0, ovH = 0;
    if (const TextureDescription *o = findTexture(textures, overlayId)) {
      ovW = o->width;
      ovH = o->height;
    }
    if (ovW != 0 && ovH != 0 && (ovW != W || ovH != H))
      std::fprintf(stderr,
                   "[tavrix] overlay texture dimensions differ, but reusing base display transform: base=%ux%u "
                   "overlay=%ux%u\n",
                   W, H, ovW, ovH);
    TextureDisplay over = base;
    over.resourceId = overlayId;
    over.typeCast = CompType::Typeless;
    over.red = over.green = over.blue = over.alpha = true;
    over.customShaderId = ResourceId();
    over.overlay = DebugOverlay::NoOverlay;
    over.rangeMin = 0.0f;
    over.rangeMax = 1.0f;
    over.hdrMultiplier = -1.0f;
    over.backgroundColor = FloatVector{0.0f, 0.0f, 0.0f, 1.0f};
    over.linearDisplayAsGamma = false;
    OverlayRegion region;
    region.width = float(W);
    region.height = float(H);
    const bool remap = overlay != DebugOverlay::ViewportScissor;
    if (remap) {
      region = computeOverlayRegion(W, H);
      over.scale = base.scale * overlayFit(region, ovW, ovH);
      over.xOffset = base.xOffset + base.scale * region.x;
      over.yOffset = base.yOffset + base.scale * region.y;
    }
    std::fprintf(stderr,
                 "[tavrix] overlay compositing transform: baseScale=%.4f overlayScale=%.4f baseOffset=(%.2f, %.2f) "
                 "overlayOffset=(%.2f, %.2f) region=(%.2f, %.2f, %.2f, %.2f) viewport=%d scissor=%d remap=%d "
                 "base=%ux%u overlay=%ux%u\n",
                 double(base.scale), double(over.scale), double(base.xOffset), double(base.yOffset),
                 double(over.xOffset), double(over.yOffset), double(region.x), double(region.y),
                 double(region.width), double(region.height), region.viewport ? 1 : 0, region.scissor ? 1 : 0,
                 remap ? 1 : 0, W, H, ovW, ovH);
    g_overlayOut->SetTextureDisplay(over);
    Readback color = readbackPreview(W, H, false, -1);
    if (!color.error.empty()) return makeError(id, -7, color.error);
    over.red = over.green = over.blue = false;
    over.alpha = true;
    g_overlayOut->SetTextureDisplay(over);
    Readback mask = readbackPreview(W, H, false, -1);
    if (!mask.error.empty()) return makeError(id, -7, mask.error);
    if (color.width != image.width || color.height != image.height || mask.width != image.width ||
        mask.height != image.height)
      return makeError(id, -8, "Overlay preview dimensions did not match the base preview");
    overlayColor = std::move(color);
    overlayMask = std::move(mask);
  }

  // Converted and composed strip by strip on the encoding threads, which may
  // still run after this returns: the readbacks go with them.
  struct Images {
    Readback image, color, mask;
  };
  auto images = std::make_shared<const Images>(Images{std::move(image), std::move(overlayColor), std::move(overlayMask)});
  const uint32_t width = images->image.width, height = images->image.height;
  ReplyPng png;
  if (!encodeBandsForReply(
          width, height,
          [images](uint32_t y0, uint32_t y1, std::vector<uint8_t> &band) {
            images->image.rows(y0, y1, band);
            if (!images->color.bytes.empty()) blendOverlayRows(band, y0, y1, images->color, images->mask);
          },
          png))
    return makeError(id, -9, "Current draw preview PNG encode failed");
  return pngReply(
      id, std::move(png),
      [=, shownIdText = std::to_string(shownId.id)](JsonWriter &w, uint64_t) {
        w.member("baseGammaAvailable", gammaAvailable)
            .member("baseGammaEnabled", gammaEnabled)
            .member("format", "png")
            .member("height", height)
            .member("label", label)
            .member("overlayMode", mode)
            .member("resourceId", shownIdText)
            .member("texFormat", texFormat)
            .member("width", width);
      },
      [](uint64_t) {});
}
