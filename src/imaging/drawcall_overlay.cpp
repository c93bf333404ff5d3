// getDrawcallOverlay: the colour target of a draw as the library shows it with
// its drawcall highlight, read back as RGB and encoded.
#include <cstdio>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "imaging/image_encoding.h"
#include "imaging/imaging.h"
#include "imaging/overlay_candidates.h"
#include "imaging/render_outputs.h"
#include "inspect/inspect_shared.h"

Reply handleGetDrawcallOverlay(int id, const json &params) {
  if (!g_replay) return makeError(id, -1, "No replay active");
  const uint32_t eventId = params::getU32(params, "eventId", 0);
  if (eventId == 0) return makeError(id, -2, "eventId is required");
  std::fprintf(stderr, "[tavrix] getDrawcallOverlay: eventId=%u\n", eventId);
  ensureEvent(eventId);

  const ActionDescription *action = findReplayActionByEventId(g_replay->GetRootActions(), eventId);
  if (!action) return makeError(id, -3, "Action not found for event");
  if (!(action->flags & ActionClass::Draw)) return makeError(id, -4, "Highlight Drawcall requires a draw event.");

  ResourceId target = getCurrentColorTargetId();
  if (target.isNull())
    for (ResourceId out : action->outputs)
      if (!out.isNull()) {
        target = out;
        break;
      }
  if (target.isNull()) return makeError(id, -5, "No color render target bound at this event");

  uint32_t W = 0, H = 0, S = 0;
  for (const TextureDescription &t : g_replay->GetTextures())
    if (t.resourceId == target) {
      W = t.width;
      H = t.height;
      S = t.msSamp;
      break;
    }
  if (W == 0 || H == 0) return makeError(id, -6, "Color render target has zero dimensions");
  if (!ensureOverlayOutput(W, H)) return makeError(id, -7, "CreateOutput(headless) returned null");

  TextureDisplay d;
  d.resourceId = target;
  d.typeCast = CompType::Typeless;
  d.rangeMin = 0.0f;
  d.rangeMax = 1.0f;
  d.scale = 1.0f;
  d.red = d.green = d.blue = true;
  d.alpha = false;
  d.flipY = false;
  d.decodeYUV = false;
  d.rawOutput = false;
  d.hdrMultiplier = -1.0f;
  d.linearDisplayAsGamma = true;
  d.customShaderId = ResourceId();
  d.subresource = {0, 0, S > 1 ? 0xFFFFFFFFu : 0u};
  d.xOffset = 0.0f;
  d.yOffset = 0.0f;
  d.backgroundColor = FloatVector{0.0f, 0.0f, 0.0f, 0.0f};
  d.overlay = DebugOverlay::Drawcall;
  g_overlayOut->SetTextureDisplay(d);
  const ResourceId overlay = g_overlayOut->GetDebugOverlayTexID();
  if (overlay.isNull())
    return makeError(id, -8, "RenderDoc did not produce a drawcall overlay texture for this event");
  const std::string targetText = std::to_string(target.id);
  std::fprintf(stderr, "[tavrix] drawcall overlay ready: base=%s overlay=%s\n", targetText.c_str(),
               std::to_string(overlay.id).c_str());

  g_overlayOut->Display();
  bytebuf pixels = g_overlayOut->ReadbackOutputTexture();
  if (pixels.empty()) return makeError(id, -9, "ReadbackOutputTexture returned empty buffer");
  const uint64_t expected = uint64_t(W) * H * 3;
  if (pixels.size() != expected) {
    std::fprintf(stderr, "[tavrix] overlay readback size mismatch: got %zu, expected %d\n", pixels.size(),
                 int(expected));
    return makeError(id, -10, "Overlay readback size mismatch");
  }
  std::vector<uint8_t> png;
  if (!encodeRGBToPNG(pixels.data(), pixels.size(), W, H, png))
    return makeError(id, -11, "PNG encode of overlay failed");
  std::fprintf(stderr, "[tavrix] overlay ready: %zu PNG bytes, %ux%u\n", png.size(), W, H);

  const std::string rtName = resNameLookup(target);
  return writtenResult(id, (png.size() + 2) / 3 * 4 + 256, [&](JsonWriter &w) {
    w.beginObject()
        .key("base64")
        .plainStringValue([&](std::string &out) { appendPNGBase64(png, out); })
        .member("eventId", eventId)
        .member("format", "png")
        .member("height", H)
        .member("resourceId", target.id)
        .member("rtName", rtName)
        .member("width", W)
        .endObject();
  });
}
