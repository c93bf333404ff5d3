// getCurrentDrawPreview: a PNG of what an event of the frame produced, drawn by
// the library into the shared texture output and read back; with an overlay
// mode, one of the library's debug overlays composited over it (or, for NaN,
// drawn by the library itself).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "imaging/imaging.h"
#include "imaging/overlay_candidates.h"
#include "imaging/png_reply.h"
#include "imaging/preview_pipeline.h"
#include "imaging/render_outputs.h"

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

// One request, and what its steps find out in turn.
struct CurrentDraw {
  // The request's parameters.
  uint32_t eventId = 0;
  int channel = -1;
  std::string modeParam;
  bool gammaRequest = true;
  ResourceId requestedId;
  ResourceId overlayRequest;
  std::string requestLabel;

  // The overlay mode, lower-cased ("none" for none), and its library value.
  std::string mode;
  DebugOverlay overlay = DebugOverlay::NoOverlay;

  const ActionDescription *action = nullptr;
  const rdcarray<TextureDescription> *textures = nullptr;

  // The preview texture as chosen, then as looked up, with its display.
  ResourceId previewId;
  bool forcedDepth = false;  // chosen as the event's or the frame's depth target
  std::vector<OverlayCandidate> candidates;
  PreviewTexture preview;
  TextureDisplay previewDisplay;

  // The shown texture: the preview texture or the candidate the overlay was drawn for.
  PreviewTexture shown;
  bool shownDepth = false;
  std::string label;
  ResourceId overlayId;  // modes 1 to 6: the overlay the library drew for it

  bool gammaEnabled = true;
  bool gammaAvailable = true;

  Readback image;         // the shown texture's, converted with channel and shownDepth
  Readback overlayColor;  // composition only
  Readback overlayMask;

  bool composed() const { return overlay != DebugOverlay::NoOverlay && overlay != DebugOverlay::NaN; }
};

void readRequest(const json &params, CurrentDraw &d) {
  d.eventId = params::getU32(params, "eventId", 0);
  d.channel = params::getI32(params, "channelExtract", -1);
  d.modeParam = params::getString(params, "overlayMode", "none");
  d.gammaRequest = params::getBool(params, "baseGammaEnabled", true);
  d.requestedId = params::getResourceId(params, "resourceId");
  d.overlayRequest = params::getResourceId(params, "overlayResourceId");
  d.requestLabel = params::getString(params, "label", "");
}

std::optional<ReplyError> readMode(CurrentDraw &d) {
  for (char c : d.modeParam) d.mode += char(std::tolower(static_cast<unsigned char>(c)));
  if (d.mode.empty() || d.mode == "none") {
    d.mode = "none";
    return std::nullopt;
  }
  for (const ModeEntry &m : kModes)
    if (d.mode == m.text) {
      d.overlay = m.overlay;
      return std::nullopt;
    }
  return ReplyError{-10, "Unsupported overlay mode: " + d.modeParam};
}

std::optional<ReplyError> selectEvent(CurrentDraw &d) {
  d.eventId = eventOrLast(d.eventId);
  if (d.eventId == 0) return ReplyError{-2, "No event selected"};
  if (std::optional<ReplyError> failed = selectAction(d.eventId, d.action)) return failed;
  d.textures = &g_replay->GetTextures();
  return std::nullopt;
}

// The client's texture, the event's own output, or the frame's presentation image.
std::optional<ReplyError> choosePreview(CurrentDraw &d) {
  const ActionDescription &action = *d.action;
  ResourceId firstOutput;
  for (ResourceId out : action.outputs)
    if (!out.isNull()) {
      firstOutput = out;
      break;
    }
  if (!d.requestedId.isNull()) {
    d.previewId = d.requestedId;
    d.label = d.requestLabel.empty() ? "Current Draw Preview" : d.requestLabel;
  } else if (!firstOutput.isNull()) {
    d.previewId = firstOutput;
    d.label = "Current Draw Output";
  } else if (!action.depthOut.isNull()) {
    d.previewId = action.depthOut;
    d.label = "Current Draw Depth";
    d.forcedDepth = true;
  } else if (!action.copyDestination.isNull()) {
    d.previewId = action.copyDestination;
    d.label = "Current Draw Copy Dest";
  } else {
    if (d.textures->empty()) return ReplyError{-4, "No current draw output available"};
    const PresentationImage presented = findPresentationImage(*d.textures);
    if (presented.id.isNull()) return ReplyError{-4, "No current draw output available"};
    d.previewId = presented.id;
    d.label = presented.depth ? "Presentation Depth" : "Presentation";
    d.forcedDepth = presented.depth;
  }
  return std::nullopt;
}

std::optional<ReplyError> listCandidates(CurrentDraw &d) {
  if (d.overlay == DebugOverlay::NoOverlay) return std::nullopt;
  if (!isDraw(*d.action))
    return ReplyError{-11, "Overlay mode requires a draw event. Select a drawcall event."};
  d.candidates = buildOverlayCandidates(*d.action, d.previewId, d.overlayRequest, *d.textures);
  if (d.candidates.empty())
    return ReplyError{-11, "Overlay mode requires a color render target at the selected draw event."};
  return std::nullopt;
}

// The texture centred in g_overlayOut with a tenth of margin (fillPreviewTextureDisplay).
TextureDisplay previewDisplay(const PreviewTexture &t, bool isDepth, int channel, DebugOverlay overlay) {
  int32_t ow = 0, oh = 0;
  outputSize(*g_overlayOut, t.width, t.height, ow, oh);
  const float w = float(t.width), h = float(t.height);
  float f = std::min(t.width != 0 ? float(ow) / w : 1.0f, t.height != 0 ? float(oh) / h : 1.0f) * 0.9f;
  if (!(f > 0.0f)) f = 1.0f;
  return textureDisplay({.id = t.id,
                         .samples = t.samples,
                         .isDepth = isDepth,
                         .channel = channel,
                         .overlay = overlay,
                         .scale = f,
                         .xOffset = (float(ow) - w * f) / 2.0f,
                         .yOffset = (float(oh) - h * f) / 2.0f});
}

std::optional<ReplyError> lookUpPreview(CurrentDraw &d) {
  d.preview = findPreviewTexture(*d.textures, d.previewId);
  if (!d.preview.hasSize()) return ReplyError{-5, "Preview texture not found"};
  d.shown = d.preview;
  d.shownDepth = d.forcedDepth || d.preview.isDepth;
  std::fprintf(stderr, "[tavrix] getCurrentDrawPreview: eventId=%u overlay=%s gammaRequest=%d resource=%s size=%ux%u\n",
               d.eventId, d.mode.c_str(), d.gammaRequest ? 1 : 0, std::to_string(d.previewId.id).c_str(),
               d.preview.width, d.preview.height);
  if (!ensureOverlayOutput(d.preview.width, d.preview.height)) return ReplyError{-6, "CreateOutput returned null"};
  d.previewDisplay = previewDisplay(d.preview, d.shownDepth, d.channel, d.overlay);
  return std::nullopt;
}

// Tries the candidates in order until the library draws the overlay for one
// (for NaN: the first colour candidate), which becomes the shown texture; found
// tells whether one did.
std::optional<ReplyError> tryCandidates(CurrentDraw &d, bool &found) {
  const std::string previewText = std::to_string(d.previewId.id);
  for (const OverlayCandidate &c : d.candidates) {
    const std::string cid = std::to_string(c.id.id);
    const PreviewTexture t = findPreviewTexture(*d.textures, c.id);
    if (!t.hasSize()) {
      std::fprintf(stderr, "[tavrix] overlay candidate skipped: resource=%s source=%s reason=missing-texture\n",
                   cid.c_str(), c.source.c_str());
      continue;
    }
    if (t.isDepth) {
      std::fprintf(stderr, "[tavrix] overlay candidate skipped: resource=%s source=%s reason=depth-format\n",
                   cid.c_str(), c.source.c_str());
      continue;
    }
    if (!ensureOverlayOutput(t.width, t.height)) return ReplyError{-6, "CreateOutput returned null"};
    if (d.overlay == DebugOverlay::NaN) {
      std::fprintf(stderr, "[tavrix] inline overlay candidate selected: resource=%s source=%s size=%ux%u overlay=%s\n",
                   cid.c_str(), c.source.c_str(), t.width, t.height, d.mode.c_str());
      d.shown = t;
      found = true;
      return std::nullopt;
    }
    g_overlayOut->SetTextureDisplay(previewDisplay(t, false, d.channel, d.overlay));
    const ResourceId result = g_overlayOut->GetDebugOverlayTexID();
    std::fprintf(stderr, "[tavrix] overlay candidate attempt: resource=%s source=%s size=%ux%u overlay=%s result=%s\n",
                 cid.c_str(), c.source.c_str(), t.width, t.height, d.mode.c_str(),
                 result.isNull() ? "" : std::to_string(result.id).c_str());
    if (result.isNull()) continue;
    std::fprintf(stderr, "[tavrix] current draw overlay ready: mode=%s preview=%s base=%s overlay=%s\n",
                 d.mode.c_str(), previewText.c_str(), cid.c_str(), std::to_string(result.id).c_str());
    d.shown = t;
    d.overlayId = result;
    found = true;
    return std::nullopt;
  }
  return std::nullopt;
}

// The preview texture, or the candidate the overlay was drawn for, which then
// sizes the output and is shown as colour.
std::optional<ReplyError> chooseShown(CurrentDraw &d) {
  if (d.overlay == DebugOverlay::NoOverlay) return std::nullopt;
  bool found = false;
  if (std::optional<ReplyError> failed = tryCandidates(d, found)) return failed;
  if (!found && d.overlay != DebugOverlay::NaN)
    return ReplyError{-12, "RenderDoc did not produce a debug overlay texture for any candidate resource at this event"};
  if (d.overlay == DebugOverlay::NaN)
    std::fprintf(stderr, "[tavrix] current draw inline overlay ready: mode=%s preview=%s base=%s\n", d.mode.c_str(),
                 std::to_string(d.previewId.id).c_str(), std::to_string(d.shown.id.id).c_str());
  if (d.shown.id != d.previewId) {
    d.label = "Current Draw Output";
    d.shownDepth = false;
    if (!ensureOverlayOutput(d.shown.width, d.shown.height)) return ReplyError{-6, "CreateOutput returned null"};
  }
  return std::nullopt;
}

// Whether the client's gamma choice applies to the shown texture.
void decideGamma(CurrentDraw &d) {
  const TextureDescription &shown = *d.shown.desc;
  d.gammaEnabled = d.gammaRequest;
  d.gammaAvailable = true;
  if (shown.creationFlags & uint32_t(TextureCategory::SwapBuffer)) {
    d.gammaEnabled = !(shown.format.type == ResourceFormatType::Regular && shown.format.compByteWidth == 2);
    d.gammaAvailable = false;
  } else if (shown.format.compType == CompType::UNormSRGB) {
    d.gammaEnabled = false;
    d.gammaAvailable = false;
  }
  std::fprintf(stderr, "[tavrix] current draw gamma state: enabled=%d available=%d display=%s format=%s\n",
               d.gammaEnabled ? 1 : 0, d.gammaAvailable ? 1 : 0, std::to_string(d.shown.id.id).c_str(),
               d.shown.formatText().c_str());
}

// Draws the display set on g_overlayOut and reads it back at the output's size
// (readbackPreviewRGBA).
std::optional<ReplyError> readBackPreview(const PreviewTexture &t, Readback &r) {
  r = drawAndReadBack(*g_overlayOut, t.width, t.height, ReadbackCheck::OutputAtLeastRGB);
  if (r.status == Readback::Status::Empty) return ReplyError{-7, "Current draw preview readback empty"};
  if (!r.ok()) {
    std::fprintf(stderr, "[tavrix] current draw preview size mismatch: got %zu bytes for output %dx%d (texture %ux%u)\n",
                 r.bytes.size(), int32_t(r.width), int32_t(r.height), t.width, t.height);
    return ReplyError{-7, "Current draw preview size mismatch"};
  }
  return std::nullopt;
}

// Mode 0: the preview display; NaN: the shown texture with the overlay drawn in.
std::optional<ReplyError> drawPlain(CurrentDraw &d) {
  TextureDisplay display = d.previewDisplay;
  if (d.overlay == DebugOverlay::NaN) {
    display = previewDisplay(d.shown, d.shownDepth, d.channel, d.overlay);
    std::fprintf(stderr, "[tavrix] rendering inline overlay directly: mode=%s gamma=%d resource=%s size=%ux%u\n",
                 d.mode.c_str(), d.gammaEnabled ? 1 : 0, std::to_string(d.shown.id.id).c_str(), d.shown.width,
                 d.shown.height);
  }
  display.linearDisplayAsGamma = d.gammaEnabled;
  g_overlayOut->SetTextureDisplay(display);
  return readBackPreview(d.shown, d.image);
}

// The overlay texture's display over the base display: placed on the draw's
// region (viewport and scissor: modes 1 to 5) or where the base lies (mode 6).
TextureDisplay overlayDisplay(const CurrentDraw &d, const TextureDisplay &base, uint32_t ovW, uint32_t ovH) {
  TextureDisplay over = base;
  over.resourceId = d.overlayId;
  over.typeCast = CompType::Typeless;
  over.red = over.green = over.blue = over.alpha = true;
  over.customShaderId = ResourceId();
  over.overlay = DebugOverlay::NoOverlay;
  over.rangeMin = 0.0f;
  over.rangeMax = 1.0f;
  over.hdrMultiplier = -1.0f;
  over.backgroundColor = FloatVector{0.0f, 0.0f, 0.0f, 1.0f};
  over.linearDisplayAsGamma = false;
  const uint32_t W = d.shown.width, H = d.shown.height;
  OverlayRegion region;
  region.width = float(W);
  region.height = float(H);
  const bool remap = d.overlay != DebugOverlay::ViewportScissor;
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
               double(over.xOffset), double(over.yOffset), double(region.x), double(region.y), double(region.width),
               double(region.height), region.viewport ? 1 : 0, region.scissor ? 1 : 0, remap ? 1 : 0, W, H, ovW,
               ovH);
  return over;
}

// Modes 1 to 6: the shown texture without overlay, then the overlay texture's
// colour and its coverage (alpha, shown in red), all three read back.
std::optional<ReplyError> drawComposition(CurrentDraw &d) {
  TextureDisplay base = previewDisplay(d.shown, d.shownDepth, d.channel, DebugOverlay::NoOverlay);
  base.linearDisplayAsGamma = d.gammaEnabled;
  g_overlayOut->SetTextureDisplay(base);
  if (std::optional<ReplyError> failed = readBackPreview(d.shown, d.image)) return failed;

  const PreviewTexture overlayTex = findPreviewTexture(*d.textures, d.overlayId);
  const uint32_t ovW = overlayTex.width, ovH = overlayTex.height;
  if (ovW != 0 && ovH != 0 && (ovW != d.shown.width || ovH != d.shown.height))
    std::fprintf(stderr,
                 "[tavrix] overlay texture dimensions differ, but reusing base display transform: base=%ux%u "
                 "overlay=%ux%u\n",
                 d.shown.width, d.shown.height, ovW, ovH);
  TextureDisplay over = overlayDisplay(d, base, ovW, ovH);
  g_overlayOut->SetTextureDisplay(over);
  if (std::optional<ReplyError> failed = readBackPreview(d.shown, d.overlayColor)) return failed;
  over.red = over.green = over.blue = false;
  over.alpha = true;
  g_overlayOut->SetTextureDisplay(over);
  if (std::optional<ReplyError> failed = readBackPreview(d.shown, d.overlayMask)) return failed;
  const Readback &image = d.image, &color = d.overlayColor, &mask = d.overlayMask;
  if (color.width != image.width || color.height != image.height || mask.width != image.width ||
      mask.height != image.height)
    return ReplyError{-8, "Overlay preview dimensions did not match the base preview"};
  return std::nullopt;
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

// The read-back image, with a composition blended strip by strip on the
// encoding threads, which may still run after the handler returns: the
// readbacks go with them.
PngImage imageToEncode(CurrentDraw &d) {
  const uint32_t width = d.image.width, height = d.image.height;
  if (!d.composed())
    return PngImage::converted(std::move(d.image.bytes), width, height, {d.shownDepth, d.channel});
  struct Images {
    Readback image, color, mask;
    PixelReading reading;
  };
  auto images = std::make_shared<const Images>(
      Images{std::move(d.image), std::move(d.overlayColor), std::move(d.overlayMask), {d.shownDepth, d.channel}});
  return PngImage::bands(width, height, [images](uint32_t y0, uint32_t y1, std::vector<uint8_t> &band) {
    const Readback &image = images->image;
    convertReadbackRowsToRGBA(image.bytes.data(), image.bytes.size(), image.width, image.height, y0, y1,
                              images->reading, band);
    blendOverlayRows(band, y0, y1, images->color, images->mask);
  });
}

Reply previewReply(int id, ReplyPng png, const CurrentDraw &d, uint32_t width, uint32_t height) {
  return pngReply(
      id, std::move(png),
      [=, shownIdText = std::to_string(d.shown.id.id), label = d.label, mode = d.mode,
       texFormat = d.shown.formatText(), gammaAvailable = d.gammaAvailable,
       gammaEnabled = d.gammaEnabled](JsonWriter &w, uint64_t) {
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

}  // namespace

Reply handleGetCurrentDrawPreview(int id, const json &params) {
  CurrentDraw d;
  readRequest(params, d);
  if (auto failed = readMode(d)) return makeError(id, *failed);
  if (auto failed = selectEvent(d)) return makeError(id, *failed);
  if (auto failed = choosePreview(d)) return makeError(id, *failed);
  if (auto failed = listCandidates(d)) return makeError(id, *failed);
  if (auto failed = lookUpPreview(d)) return makeError(id, *failed);
  if (auto failed = chooseShown(d)) return makeError(id, *failed);
  decideGamma(d);
  if (auto failed = d.composed() ? drawComposition(d) : drawPlain(d)) return makeError(id, *failed);

  const uint32_t width = d.image.width, height = d.image.height;
  ReplyPng png;
  if (!encodePng(imageToEncode(d), png)) return makeError(id, -9, "Current draw preview PNG encode failed");
  return previewReply(id, std::move(png), d, width, height);
}
