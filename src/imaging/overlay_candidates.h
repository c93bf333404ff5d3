// Debug overlays of a draw: the textures to try for an overlay, in priority
// order, and where the overlay lies on the shown texture (the draw's viewport
// and scissor). Shared by the current-draw preview and the drawcall overlay.
// Request thread only; reads the active replay at its current event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/actions.h"
#include "replay/pipestate_common.h"
#include "replay/resources.h"

// The first bound colour target of the current pipeline state; 0 when there is
// none or no replay.
ResourceId getCurrentColorTargetId();

struct OverlayCandidate {
  ResourceId id;
  std::string source;  // "live-pipeline", "action-output", "requested", "preview", "scan"
};

// The candidates for an overlay at a draw, with preview the preview texture and
// requested the client's overlayResourceId (0 for none). Writes the list's log
// line.
std::vector<OverlayCandidate> buildOverlayCandidates(const ActionDescription &action, ResourceId preview,
                                                     ResourceId requested,
                                                     const rdcarray<TextureDescription> &textures);

// The draw's region in a texture of width by height, in texels.
struct OverlayRegion {
  float x = 0, y = 0, width = 0, height = 0;
  bool viewport = false;  // a viewport shaped it
  bool scissor = false;   // a scissor shaped it
};
OverlayRegion computeOverlayRegion(uint32_t width, uint32_t height);
void applyViewportToOverlayRegion(OverlayRegion &region, const Viewport &viewport);
void applyScissorToOverlayRegion(OverlayRegion &region, const Scissor &scissor);
// Limits the region to the texture; width and height stay at least 1.
void clampOverlayRegion(OverlayRegion &region, uint32_t width, uint32_t height);

// The scale mapping an overlay texture of ovW by ovH (0 for a side that is
// unknown) into the region.
float overlayFit(const OverlayRegion &region, uint32_t ovW, uint32_t ovH);
