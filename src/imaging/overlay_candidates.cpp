/*
 * Builds the ordered list of textures a draw's debug overlay may be drawn on, and the rectangle of
 * the shown texture the draw covers. buildOverlayCandidates collects IDs in priority order: the
 * live pipeline's first colour target, the action's outputs, the requested and preview IDs, then
 * up to eight scanned textures ranked by score. Nulls, duplicates and textures without
 * colour-target or swap-buffer flags are dropped, and the list is logged to stderr.
 * computeOverlayRegion starts from the whole texture, narrows it by the first viewport and then
 * the scissor, and clamps it. overlayFit scales an overlay into that region.
 */
#include "imaging/overlay_candidates.h"

#include <algorithm>
#include <cstdio>

#include "core/session_state.h"
#include "inspect/pipeline_reader.h"
#include "inspect/pipeline_shared.h"

namespace {

// A texture qualifies when its creation flags carry either of these two bits.
constexpr uint32_t kOverlayable = uint32_t(TextureCategory::ColorTarget) | uint32_t(TextureCategory::SwapBuffer);

// Null IDs print as empty text in the log rather than as a number.
std::string idOrEmpty(ResourceId id) { return id.isNull() ? std::string() : std::to_string(id.id); }

// The region becomes the rectangle when it is not empty; false otherwise.
bool takeRect(OverlayRegion &region, float left, float top, float right, float bottom) {
  // The negated test also rejects NaN bounds; on false the region is left as it was.
  if (!(right > left && bottom > top)) return false;
  region.x = left;
  region.y = top;
  region.width = right - left;
  region.height = bottom - top;
  return true;
}

// A scanned texture and its score.
struct ScoredOverlayCandidate {
  ResourceId id;
  int32_t score = 0;
};

// A strict greater-than, as stable_sort needs, so equal scores keep their scan order.
bool byScoreDescending(const ScoredOverlayCandidate &a, const ScoredOverlayCandidate &b) { return a.score > b.score; }

}  // namespace

ResourceId getCurrentColorTargetId() {
  if (!g_replay) return ResourceId();
  const PipelineStates states = PipelineStates::read();
  ResourceId found;
  states.visit([&](const auto &s) {
    // Once a target is found, any later visit leaves it unchanged.
    if (!found.isNull()) return;
    FramebufferTargets fb;
    readFramebuffer(s, fb);
    for (ResourceId id : fb.colorAttachments)
      if (!id.isNull()) {
        found = id;
        return;
      }
  });
  return found;
}

std::vector<OverlayCandidate> buildOverlayCandidates(const ActionDescription &action, ResourceId preview,
                                                     ResourceId requested,
                                                     const rdcarray<TextureDescription> &textures) {
  TextureIndex index(textures);
  ResourceNames names;
  std::vector<OverlayCandidate> list;
  // The first add of an ID wins, so the order of the add calls below is the priority order, and
  // each entry keeps the source of its first add.
  auto add = [&](ResourceId id, const char *source) {
    if (id.isNull()) return;
    const TextureDescription *t = index.first(id);
    if (!t || !(t->creationFlags & kOverlayable)) return;
    for (const OverlayCandidate &c : list)
      if (c.id == id) return;
    list.push_back({id, source});
  };

  const ResourceId live = getCurrentColorTargetId();
  add(live, "live-pipeline");
  std::string firstOutput;
  for (ResourceId out : action.outputs) {
    if (out.isNull()) continue;
    // Records the first non-null output even when add rejects it; it is only used in the log line.
    if (firstOutput.empty()) firstOutput = std::to_string(out.id);
    add(out, "action-output");
  }
  add(requested, "requested");
  add(preview, "preview");

  if (!textures.empty()) {
    // The size reference is the requested texture, or the preview when none was requested; it is
    // null when that ID is not among the textures.
    const TextureDescription *reference = index.first(requested.isNull() ? preview : requested);
    std::vector<ScoredOverlayCandidate> scored;
    for (const TextureDescription &t : textures) {
      if (t.resourceId.isNull()) continue;
      const TextureDescription *first = index.first(t.resourceId);
      if (!(first->creationFlags & kOverlayable)) continue;
      int32_t score = presentationColorScore(t, names, index);
      if (reference) {
        // With a reference, only textures of its exact size survive, and a matching sample count
        // (0 counted as 1) adds 300 instead of 250. For example, a texture with base score 0 at 4x
        // against a 1x reference scores 250. Without a reference, zero-score textures are skipped.
        if (t.width != reference->width || t.height != reference->height) continue;
        const uint32_t samples = std::max(t.msSamp, 1u), refSamples = std::max(reference->msSamp, 1u);
        score += samples == refSamples ? 300 : 250;
      } else if (score == 0) {
        continue;
      }
      scored.push_back({t.resourceId, score});
    }
    // Stable, so that textures of equal score keep the list's order.
    std::stable_sort(scored.begin(), scored.end(), byScoreDescending);
    // At most eight are tried, and add still drops any already listed, so fewer than eight may be
    // appended.
    for (size_t i = 0; i < scored.size() && i < 8; i++) add(scored[i].id, "scan");
  }

  std::string attempts;
  for (const OverlayCandidate &c : list) {
    if (!attempts.empty()) attempts += ",";
    attempts += std::to_string(c.id.id) + "@" + c.source;
  }
  // Falls back to the preview when the list is empty; this value is only logged.
  const std::string chosen = std::to_string((list.empty() ? preview : list.front().id).id);
  std::fprintf(stderr,
               "[tavrix] overlay target candidates: requested=%s live=%s action=%s chosen=%s source=%s "
               "attempts=[%s]\n",
               idOrEmpty(requested).c_str(), idOrEmpty(live).c_str(), firstOutput.c_str(), chosen.c_str(),
               list.empty() ? "none" : list.front().source.c_str(), attempts.c_str());
  return list;
}

void applyViewportToOverlayRegion(OverlayRegion &region, const Viewport &v) {
  const float x1 = v.x, x2 = v.x + v.width, y1 = v.y, y2 = v.y + v.height;
  // min/max normalise flipped viewports: y 600 with height -600 gives top 0 and bottom 600.
  const float left = std::min(x1, x2), right = std::max(x1, x2);
  const float top = std::min(y1, y2), bottom = std::max(y1, y2);
  // An empty viewport leaves the whole-texture region and the viewport flag false.
  if (takeRect(region, left, top, right, bottom)) region.viewport = true;
}

void applyScissorToOverlayRegion(OverlayRegion &region, const Scissor &s) {
  if (!s.enabled || s.width <= 0 || s.height <= 0) return;
  const float sx = float(s.x), sy = float(s.y), sw = float(s.width), sh = float(s.height);
  // A scissor is intersected with a viewport region; an empty intersection keeps the viewport's
  // rectangle and leaves scissor false. Without a viewport, the scissor replaces the region
  // outright.
  if (region.viewport) {
    const float left = std::max(sx, region.x), top = std::max(sy, region.y);
    const float right = std::min(sx + sw, region.x + region.width);
    const float bottom = std::min(sy + sh, region.y + region.height);
    if (takeRect(region, left, top, right, bottom)) region.scissor = true;
    return;
  }
  region.x = sx;
  region.y = sy;
  region.width = sw;
  region.height = sh;
  region.scissor = true;
}

void clampOverlayRegion(OverlayRegion &region, uint32_t width, uint32_t height) {
  const float W = float(width), H = float(height);
  const float x = std::clamp(region.x, 0.0f, W), y = std::clamp(region.y, 0.0f, H);
  const float right = std::min(W, region.x + region.width), bottom = std::min(H, region.y + region.height);
  // For a width of 100, x -10 and width 50 give x 0 and width 40; x 120 gives x 100 and a width
  // floored to 1.
  region.width = std::max(std::max(right, x) - x, 1.0f);
  region.height = std::max(std::max(bottom, y) - y, 1.0f);
  region.x = x;
  region.y = y;
}

OverlayRegion computeOverlayRegion(uint32_t width, uint32_t height) {
  OverlayRegion region;
  region.width = float(width);
  region.height = float(height);
  // The replay's API selects which pipeline state is read; the caller must have a replay active.
  const GraphicsAPI api = g_replay->GetAPIProperties().pipelineType;
  PipelineStates::read().visitApi(api, [&](const auto &state) {
    const FirstViewportScissor v = readFirstViewportScissor(state);
    if (v.viewport && v.viewport->enabled) applyViewportToOverlayRegion(region, *v.viewport);
    // The scissor is applied after the viewport because it intersects with whatever rectangle the
    // viewport left.
    if (v.scissor) applyScissorToOverlayRegion(region, *v.scissor);
  });
  clampOverlayRegion(region, width, height);
  return region;
}

float overlayFit(const OverlayRegion &region, uint32_t ovW, uint32_t ovH) {
  // A zero side counts as a factor of 1. A 200x100 region with a 400x400 overlay gives min(0.5,
  // 0.25) = 0.25, and a non-positive result becomes 1.
  const float fx = ovW != 0 ? region.width / float(ovW) : 1.0f;
  const float fy = ovH != 0 ? region.height / float(ovH) : 1.0f;
  const float fit = std::min(fx, fy);
  return fit > 0.0f ? fit : 1.0f;
}
