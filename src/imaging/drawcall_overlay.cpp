// getDrawcallOverlay: the colour target of a draw as the library shows it with
// its drawcall highlight, read back as RGB and encoded.
#include <cstdio>
#include <optional>
#include <string>

#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "imaging/imaging.h"
#include "imaging/overlay_candidates.h"
#include "imaging/png_reply.h"
#include "imaging/preview_pipeline.h"
#include "imaging/render_outputs.h"

namespace {

// The bound colour target, else the action's first output.
ResourceId colorTargetOf(const ActionDescription &action) {
  // A null id from getCurrentColorTargetId means nothing is bound. The first non-null output of
  // the action is then taken. If every output is null, the null id comes back and the caller
  // answers with error -5.
  ResourceId target = getCurrentColorTargetId();
  if (target.isNull())
    for (ResourceId out : action.outputs)
      if (!out.isNull()) return out;
  return target;
}

// The target shown texel for pixel with the highlight on, drawn and read back.
std::optional<ReplyError> drawHighlight(const PreviewTexture &target, Readback &image) {
  // The shared overlay output is sized to the target before anything is drawn; if it cannot be
  // made, error -7 is returned and image is left untouched.
  if (!ensureOverlayOutput(target.width, target.height)) return ReplyError{-7, "CreateOutput(headless) returned null"};
  g_overlayOut->SetTextureDisplay(
      textureDisplay({.id = target.id, .samples = target.samples, .overlay = DebugOverlay::Drawcall, .scale = 1.0f}));
  // The overlay texture is asked for only after the display with the Drawcall overlay has been set
  // on the output.
  const ResourceId overlay = g_overlayOut->GetDebugOverlayTexID();
  if (overlay.isNull())
    return ReplyError{-8, "RenderDoc did not produce a drawcall overlay texture for this event"};
  std::fprintf(stderr, "[tavrix] drawcall overlay ready: base=%s overlay=%s\n", std::to_string(target.id.id).c_str(),
               std::to_string(overlay.id).c_str());

  // Only RGB is taken: an RGBA readback is refused.
  image = drawAndReadBack(*g_overlayOut, target.width, target.height, ReadbackCheck::ExactlyRGB);
  // An empty buffer has its own error code, -9, kept apart from a buffer of the wrong size, -10.
  if (image.status == Readback::Status::Empty) return ReplyError{-9, "ReadbackOutputTexture returned empty buffer"};
  if (!image.ok()) {
    std::fprintf(stderr, "[tavrix] overlay readback size mismatch: got %zu, expected %d\n", image.bytes.size(),
                 int(uint64_t(target.width) * target.height * 3));
    return ReplyError{-10, "Overlay readback size mismatch"};
  }
  return std::nullopt;
}

}  // namespace

Reply handleGetDrawcallOverlay(int id, const json &params) {
  // A missing eventId defaults to 0, and 0 counts as absent, so event 0 can never be asked for.
  const uint32_t eventId = params::getU32(params, "eventId", 0);
  if (eventId == 0) return makeError(id, -2, "eventId is required");
  std::fprintf(stderr, "[tavrix] getDrawcallOverlay: eventId=%u\n", eventId);
  const ActionDescription *action = nullptr;
  // selectAction fills action only on success; any error it reports is passed on unchanged.
  if (std::optional<ReplyError> failed = selectAction(eventId, action)) return makeError(id, *failed);
  if (!isDraw(*action)) return makeError(id, -4, "Highlight Drawcall requires a draw event.");
  const ResourceId targetId = colorTargetOf(*action);
  if (targetId.isNull()) return makeError(id, -5, "No color render target bound at this event");
  // The width, height and sample count come from the replay's texture list, not from the action.
  const PreviewTexture target = findPreviewTexture(g_replay->GetTextures(), targetId);
  if (!target.hasSize()) return makeError(id, -6, "Color render target has zero dimensions");

  Readback image;
  if (std::optional<ReplyError> failed = drawHighlight(target, image)) return makeError(id, *failed);
  // Width and height are copied here because target's fields are captured by value in the lambdas
  // below, which may run after this function returns.
  const uint32_t W = target.width, H = target.height;
  ReplyPng png;
  if (!encodePng(PngImage::rgb(std::move(image.bytes), W, H), png))
    return makeError(id, -11, "PNG encode of overlay failed");
  // pngReply takes two callbacks: one writes the metadata members, the other logs the final PNG
  // size, which is known only once the PNG, possibly streamed, has been written.
  return pngReply(
      id, std::move(png),
      [=, rtName = target.name()](JsonWriter &w, uint64_t) {
        w.member("eventId", eventId)
            .member("format", "png")
            .member("height", H)
            .member("resourceId", targetId.id)
            .member("rtName", rtName)
            .member("width", W);
      },
      [=](uint64_t size) { std::fprintf(stderr, "[tavrix] overlay ready: %zu PNG bytes, %ux%u\n", size_t(size), W, H); });
}
