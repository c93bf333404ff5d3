/*
 * Checks how a viewport and a scissor narrow the overlay region of a texture, and how overlayFit
 * scales an overlay into that region. regionOf starts from the whole texture, applies the optional
 * viewport, then the optional scissor, then clamps to the texture. The viewport and scissor flags
 * record which of the two actually took effect.
 */
#include <gtest/gtest.h>

#include "imaging/overlay_candidates.h"

namespace {

OverlayRegion regionOf(std::optional<Viewport> vp, std::optional<Scissor> sc, uint32_t w, uint32_t h) {
  OverlayRegion r;
  r.width = float(w);
  r.height = float(h);
  if (vp) applyViewportToOverlayRegion(r, *vp);
  // The scissor comes after the viewport, so it narrows the viewport's region. In "scissor
  // inside", 10,5,100,100 over a 40x20 viewport leaves 10,5,30,15. A scissor that is disabled,
  // empty or misses the region leaves it as it was, with its flag unset.
  if (sc) applyScissorToOverlayRegion(r, *sc);
  clampOverlayRegion(r, w, h);
  return r;
}

Viewport viewport(float x, float y, float w, float h) { return Viewport{true, x, y, w, h, 0.0f, 1.0f}; }
Scissor scissor(int x, int y, int w, int h, bool enabled = true) { return Scissor{x, y, w, h, enabled}; }

}  // namespace

TEST(OverlayRegion, FollowsTheViewportThenTheScissorAndStaysInTheTexture) {
  // Cases to note: a height of -600 at y 600 flips to y 0 with height 600. A viewport starting at
  // x 70 in a 64-wide texture clamps to x 64 with width 1. A zero-width viewport keeps the whole
  // texture and leaves the viewport flag unset.
  struct Case {
    const char *name;
    std::optional<Viewport> vp;
    std::optional<Scissor> sc;
    uint32_t w, h;
    float x, y, width, height;
    bool viewport, scissor;
  } cases[] = {
      {"nothing", {}, {}, 64, 32, 0, 0, 64, 32, false, false},
      {"negative height", viewport(5, 600, 100, -600), {}, 800, 800, 5, 0, 100, 600, true, false},
      {"empty viewport", viewport(5, 5, 0, 10), {}, 64, 32, 0, 0, 64, 32, false, false},
      {"scissor inside", viewport(0, 0, 40, 20), scissor(10, 5, 100, 100), 64, 32, 10, 5, 30, 15, true, true},
      {"scissor outside", viewport(0, 0, 40, 20), scissor(50, 25, 5, 5), 64, 32, 0, 0, 40, 20, true, false},
      {"scissor disabled", viewport(0, 0, 40, 20), scissor(10, 5, 5, 5, false), 64, 32, 0, 0, 40, 20, true, false},
      {"scissor empty", viewport(0, 0, 40, 20), scissor(10, 5, 0, 5), 64, 32, 0, 0, 40, 20, true, false},
      {"scissor alone", {}, scissor(3, 4, 5, 6), 64, 32, 3, 4, 5, 6, false, true},
      {"left of the texture", viewport(-10, 0, 100, 8), {}, 64, 32, 0, 0, 64, 8, true, false},
      {"right of the texture", viewport(70, 0, 100, 8), {}, 64, 32, 64, 0, 1, 8, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OverlayRegion r = regionOf(c.vp, c.sc, c.w, c.h);
    EXPECT_FLOAT_EQ(r.x, c.x);
    EXPECT_FLOAT_EQ(r.y, c.y);
    EXPECT_FLOAT_EQ(r.width, c.width);
    EXPECT_FLOAT_EQ(r.height, c.height);
    EXPECT_EQ(r.viewport, c.viewport);
    EXPECT_EQ(r.scissor, c.scissor);
  }
}

TEST(OverlayRegion, FitMapsTheOverlayIntoTheRegion) {
  OverlayRegion r;
  r.width = 40;
  r.height = 20;
  // An 80x20 overlay in a 40x20 region gives 0.5, the width ratio 40/80. An overlay with a zero
  // side, or a region side that is not positive, falls back to 1.
  EXPECT_FLOAT_EQ(overlayFit(r, 80, 20), 0.5f);
  EXPECT_FLOAT_EQ(overlayFit(r, 0, 0), 1.0f);  // an overlay not in the texture list
  EXPECT_FLOAT_EQ(overlayFit(r, 0, 10), 1.0f);
  EXPECT_FLOAT_EQ(overlayFit(r, 20, 0), 1.0f);
  r.width = 0;
  EXPECT_FLOAT_EQ(overlayFit(r, 20, 10), 1.0f);  // not positive
}
