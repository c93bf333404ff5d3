// getCurrentDrawPreview and getDrawcallOverlay: which texture is shown, the
// overlay candidates and their fallbacks, the overlay's placement on the draw's
// viewport and scissor for each API, the composition read back from the
// library, and every error. The PNGs are decoded and compared with what the
// stand-in draws (docs/standin/imaging.md).
#include <gtest/gtest.h>

#include <cmath>

#include "image_support.h"
#include "service_client.h"

using namespace tavrix_test;

namespace {

// These are bits of a texture's creationFlags and can be ORed together, as texture 102 is a colour
// target and a swap buffer at once.
constexpr uint32_t kColorTarget = 0x2;
constexpr uint32_t kDepthTarget = 0x4;
constexpr uint32_t kSwapBuffer = 0x10;

// Fills w by h RGBA pixels with one colour. The size_t cast comes before the multiply so that
// w*h*4 is computed without int overflow at large sizes.
std::vector<uint8_t> solid(int w, int h, std::array<uint8_t, 4> c) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) std::copy(c.begin(), c.end(), px.begin() + ptrdiff_t(i));
  return px;
}

// The overlay texture: 4 x 3, rows of alpha 255, 128 and 4.
std::vector<uint8_t> overlayPixels() {
  // The rows are written top to bottom. Red goes 200, 170, 140, 110 across a row and blue goes 0,
  // 20, 40, 60. The last row's alpha of 4 lies at or below the blend threshold, so that row never
  // shows.
  std::vector<uint8_t> px;
  for (uint8_t a : {uint8_t(255), uint8_t(128), uint8_t(4)})
    for (int x = 0; x < 4; x++) px.insert(px.end(), {uint8_t(200 - x * 30), 10, uint8_t(x * 20), a});
  return px;
}

// A D3D11 frame: event 3 draws into 100 (8 x 6) with depth 101, event 5 clears
// 100, event 7 dispatches, event 9 draws with nothing bound. 102 is the swap
// chain; 900 the overlay the library renders at event 3.
json drawCapture(json extra = json::object()) {
  // Later tests replace textures by position, [0] for the target and [3] for the overlay, so the
  // order of this array is fixed.
  json textures = {
      texture(100, 8, 6, {{"creationFlags", kColorTarget}, {"pixels", pixelsOf(solid(8, 6, {40, 80, 120, 255}))}}),
      texture(101, 8, 6,
              {{"creationFlags", kDepthTarget},
               {"format", {{"type", 20}, {"compType", 8}, {"compCount", 2}, {"compByteWidth", 4}}}}),
      texture(102, 16, 12, {{"creationFlags", kColorTarget | kSwapBuffer}}),
      texture(900, 4, 3, {{"pixels", pixelsOf(overlayPixels())}}),
  };
  json c = imagingCapture(textures);
  // The service tells a draw from a clear, a dispatch or another action by these flags, as the
  // comment above the function lists.
  c["actions"] = {{{"eventId", 3}, {"flags", 2}, {"outputs", {100}}, {"depthOut", 101}},
                  {{"eventId", 5}, {"flags", 1}, {"outputs", {100}}},
                  {{"eventId", 7}, {"flags", 4}},
                  {{"eventId", 9}, {"flags", 2}}};
  c["resources"] = {{{"id", 100}, {"name", "Scene"}}, {{"id", 102}, {"name", "BackBuffer"}}};
  // Event 0's state binds 100 with the viewport (2, 1, 4, 3), which is where the overlay is
  // placed. Event 9 binds an empty target list, which leaves it without a colour target.
  json first = {{"eventId", 0}};
  first["D3D11"]["outputMerger"]["renderTargets"] = {100};
  first["D3D11"]["rasterizer"]["viewports"] = {{{"x", 2}, {"y", 1}, {"width", 4}, {"height", 3}}};
  json unbound = {{"eventId", 9}};
  unbound["D3D11"]["outputMerger"]["renderTargets"] = json::array();
  c["pipeline"]["events"] = {first, unbound};
  // The library yields overlay 900 only for resource 100 at event 3. Other candidates get nothing
  // unless a test adds entries.
  c["overlays"] = {{{"eventId", 3}, {"resource", 100}, {"overlay", 900}}};
  // Each key of extra replaces the top-level member whole. For example, an "outputs" key installs
  // output behaviour without merging into anything already there.
  for (auto it = extra.begin(); it != extra.end(); ++it) c[it.key()] = it.value();
  return c;
}

// The target one row high and too wide for a PNG row (the encoder's limit is
// 2^24 - 1 bytes a row).
json tooWideCapture() {
  // 5592406 pixels times 3 bytes gives 16777218 bytes, just over the 16777215-byte row limit. One
  // pixel fewer would fit exactly.
  json c = drawCapture();
  c["textures"][0]["width"] = 5592406;
  c["textures"][0]["height"] = 1;
  // Removing the pixel data keeps the capture from describing 5.6 million texels of data.
  c["textures"][0].erase("pixels");
  return c;
}

// What the stand-in draws of a texture level at a scale and offset, over a
// background (nearest sampling, all channels on).
std::vector<uint8_t> drawModel(const std::vector<uint8_t> &tex, int lw, int lh, int ow, int oh, float scale,
                               float ox, float oy, std::array<uint8_t, 4> bg) {
  // For each output pixel, the texel at ((x + 0.5 - ox) / scale, (y + 0.5 - oy) / scale) is
  // sampled. With scale 0.9 and ox 0.4, x=0 gives u=0.11, which is texel 0, and x=7 gives u=7.89,
  // which is texel 7. Pixels that map outside the texture keep bg.
  std::vector<uint8_t> out = solid(ow, oh, bg);
  for (int y = 0; y < oh; y++) {
    double v = (y + 0.5 - oy) / scale;
    // Written as a negation so that a NaN coordinate is also rejected.
    if (!(v >= 0 && v < lh)) continue;
    for (int x = 0; x < ow; x++) {
      double u = (x + 0.5 - ox) / scale;
      if (!(u >= 0 && u < lw)) continue;
      // Both coordinates are non-negative here, so the size_t cast truncates exactly like floor
      // and gives nearest sampling.
      std::copy_n(&tex[(size_t(v) * lw + size_t(u)) * 4], 4, &out[(size_t(y) * ow + x) * 4]);
    }
  }
  return out;
}

// The service's blend of an overlay (colour, coverage in the mask's red) into a base.
std::vector<uint8_t> blendModel(std::vector<uint8_t> base, const std::vector<uint8_t> &color,
                                const std::vector<uint8_t> &coverage) {
  // Coverage is the mask's red. At a=128 with a base red of 40 and an overlay red of 200, the base
  // becomes (40*127+127)/255 = 20, and adding the overlay gives 220. The sum is clamped at 255.
  for (size_t i = 0; i < base.size(); i += 4) {
    const int a = coverage[i];
    // Coverage of 4 or less leaves the base pixel untouched, alpha included.
    if (a <= 4) continue;
    for (int c = 0; c < 3; c++) base[i + c] = uint8_t(std::min(255, (base[i + c] * (255 - a) + 127) / 255 + color[i + c]));
    // Every blended pixel ends up fully opaque.
    base[i + 3] = 255;
  }
  return base;
}

// Builds the service's error object so that whole replies can be compared.
json err(int code, const std::string &message) { return {{"code", code}, {"message", message}}; }

}  // namespace

// Composes overlay 900 over target 100 at event 3 in the drawcall mode, checking the reply fields,
// the decoded pixels and the logged steps.
TEST(CurrentDrawPreview, ComposesTheOverlayOverTheBaseInTheDrawsViewport) {
  Session s(drawCapture());
  json reply = s.request("getCurrentDrawPreview", {{"eventId", 3}, {"overlayMode", "DrawCall"}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  const json &r = reply["result"];
  EXPECT_EQ(r["overlayMode"], "drawcall");
  EXPECT_EQ(r["resourceId"], "100");
  EXPECT_EQ(r["label"], "Current Draw Output");
  EXPECT_EQ(r["texFormat"], "RGBA8_UNORM");
  EXPECT_EQ(r["width"], 8);
  EXPECT_EQ(r["height"], 6);
  EXPECT_EQ(r["baseGammaEnabled"], true);
  EXPECT_EQ(r["baseGammaAvailable"], true);
  EXPECT_EQ(r["format"], "png");

  // Base: fitted with a 10% margin. Overlay: on the viewport (2, 1, 4, 3), at
  // the base scale times the fit (1), offset by the base scale times the region.
  const float f = 0.9f, ox = (8 - 8 * f) / 2, oy = (6 - 6 * f) / 2;
  // The fit with a 10% margin gives ox=(8-7.2)/2=0.4 and oy=(6-5.4)/2=0.3. These match the logged
  // baseOffset=(0.40, 0.30). The transparent background is then made opaque.
  std::vector<uint8_t> base = drawModel(solid(8, 6, {40, 80, 120, 255}), 8, 6, 8, 6, f, ox, oy, {0, 0, 0, 0});
  base = opaque(base);
  // The viewport origin is scaled by the fit: 0.4+0.9*2=2.2 and 0.3+0.9*1=1.2, matching
  // overlayOffset=(2.20, 1.20).
  const float vx = ox + f * 2, vy = oy + f * 1;
  std::vector<uint8_t> color = drawModel(overlayPixels(), 4, 3, 8, 6, f, vx, vy, {0, 0, 0, 255});
  // The mask is the overlay's alpha channel turned into grey, which models the second display pass
  // with channels=---A.
  std::vector<uint8_t> mask = drawModel(grey(overlayPixels(), 3), 4, 3, 8, 6, f, vx, vy, {0, 0, 0, 255});
  EXPECT_TRUE(samePixels(decodeReplyPng(reply), 8, 6, blendModel(base, color, mask)));
  // Rows of coverage 255 take the overlay's colour, 4 leaves the base.
  Image img = decodeReplyPng(reply);
  // Tracing (2, 1) as x then y gives u=v=0.33, which is texel (0, 0): red 200 at coverage 255. At
  // (2, 3), v=2.56 lands in row 2 with alpha 4, so the base red of 40 stays.
  EXPECT_EQ(int(img.at(2, 1)[0]), 200);
  EXPECT_EQ(int(img.at(2, 3)[0]), 40);

  EXPECT_TRUE(s.svc.waitStderr("[tavrix] overlay target candidates: requested= live=100 action=100 chosen=100 "
                               "source=live-pipeline attempts=[100@live-pipeline]\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] overlay candidate attempt: resource=100 source=live-pipeline size=8x6 "
                               "overlay=drawcall result=900\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] current draw overlay ready: mode=drawcall preview=100 base=100 overlay=900\n"));
  // remap=1 and the message about differing dimensions that follows both come from the overlay
  // being 4x3 while the base is 8x6. The base transform is reused for it.
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] overlay compositing transform: baseScale=0.9000 overlayScale=0.9000 "
                               "baseOffset=(0.40, 0.30) overlayOffset=(2.20, 1.20) region=(2.00, 1.00, 4.00, 3.00) "
                               "viewport=1 scissor=0 remap=1 base=8x6 overlay=4x3\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] overlay texture dimensions differ, but reusing base display transform: "
                               "base=8x6 overlay=4x3\n"));
  // The overlay passes: colour with every channel, then the coverage from alpha alone.
  std::vector<std::string> displays = s.trace("Output 1 SetTextureDisplay resource=900");
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_NE(displays[0].find("channels=RGBA"), std::string::npos) << displays[0];
  EXPECT_NE(displays[0].find("linearDisplayAsGamma=0"), std::string::npos);
  EXPECT_NE(displays[0].find("background=0,0,0,1"), std::string::npos);
  EXPECT_NE(displays[1].find("channels=---A"), std::string::npos) << displays[1];

  // Viewport and scissor keep the base transform and report the whole texture.
  json vs = s.request("getCurrentDrawPreview", {{"eventId", 3}, {"overlayMode", "viewportscissor"}});
  ASSERT_TRUE(vs.contains("result")) << vs.dump();
  std::vector<uint8_t> whole = drawModel(overlayPixels(), 4, 3, 8, 6, f, ox, oy, {0, 0, 0, 255});
  std::vector<uint8_t> wholeMask = drawModel(grey(overlayPixels(), 3), 4, 3, 8, 6, f, ox, oy, {0, 0, 0, 255});
  EXPECT_TRUE(samePixels(decodeReplyPng(vs), 8, 6, blendModel(base, whole, wholeMask)));
  EXPECT_TRUE(s.svc.waitStderr("region=(0.00, 0.00, 8.00, 6.00) viewport=0 scissor=0 remap=0 base=8x6 overlay=4x3\n"));
}

// A preview above the encoder's parallel threshold goes out while its strips
// are encoded: the line is still the compact dump of its document, and the PNG
// decodes to the composition, and without an overlay to the plain preview.
TEST(CurrentDrawPreview, StreamsLargePreviewsThatDecodeToTheirPixels) {
  // At 640x480 the preview is past the parallel-encoding threshold. The viewport (64, 48) gives
  // vx=32+57.6 and vy=24+43.2.
  constexpr int kW = 640, kH = 480;
  const std::vector<uint8_t> scene = testPixels(kW, kH), overlay = testPixels(320, 240);
  json capture = drawCapture();
  capture["textures"][0] = texture(100, kW, kH, {{"creationFlags", kColorTarget}, {"pixels", pixelsOf(scene)}});
  capture["textures"][3] = texture(900, 320, 240, {{"pixels", pixelsOf(overlay)}});
  capture["pipeline"]["events"][0]["D3D11"]["rasterizer"]["viewports"] = {
      {{"x", 64}, {"y", 48}, {"width", 320}, {"height", 240}}};
  Session s(capture);

  const float f = 0.9f, ox = (kW - kW * f) / 2, oy = (kH - kH * f) / 2;
  const std::vector<uint8_t> base = opaque(drawModel(scene, kW, kH, kW, kH, f, ox, oy, {0, 0, 0, 0}));
  const float vx = ox + f * 64, vy = oy + f * 48;
  const std::vector<uint8_t> color = drawModel(overlay, 320, 240, kW, kH, f, vx, vy, {0, 0, 0, 255});
  const std::vector<uint8_t> mask = drawModel(grey(overlay, 3), 320, 240, kW, kH, f, vx, vy, {0, 0, 0, 255});
  const struct {
    const char *mode;
    std::vector<uint8_t> expected;
  } cases[] = {{"drawcall", blendModel(base, color, mask)}, {"none", base}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    // The raw line is read so that its exact bytes can be compared. Streamed output must still
    // equal the compact dump of the parsed reply.
    s.svc.sendLine(json{{"id", 41}, {"method", "getCurrentDrawPreview"}, {"params", {{"eventId", 3}, {"overlayMode", c.mode}}}}.dump());
    std::optional<std::string> line = s.svc.nextRawLine();
    ASSERT_TRUE(line);
    const json reply = json::parse(*line);
    ASSERT_TRUE(reply.contains("result")) << line->substr(0, 300);
    EXPECT_EQ(*line, reply.dump());
    EXPECT_EQ(reply["result"]["width"], kW);
    EXPECT_EQ(reply["result"]["height"], kH);
    EXPECT_EQ(reply["result"]["overlayMode"], c.mode);
    EXPECT_TRUE(samePixels(decodeReplyPng(reply), kW, kH, c.expected));
  }
}

// The cases cover which texture and label the preview picks, from the event, from the last event,
// or from the client's own resourceId and label. Every case has no overlay.
TEST(CurrentDrawPreview, ShowsTheEventsOutputOrThePresentationImage) {
  struct Case {
    const char *name;
    json params;
    std::string label, resource;
    bool depthRule = false;
  } cases[] = {
      {"output", {{"eventId", 3}}, "Current Draw Output", "100"},
      {"last event: presentation", json::object(), "Presentation", "102"},
      {"client's texture", {{"eventId", 3}, {"resourceId", "102"}, {"label", ""}}, "Current Draw Preview", "102"},
      {"client's label", {{"eventId", 3}, {"resourceId", 102}, {"label", "Mine"}}, "Mine", "102"},
      {"label alone is ignored", {{"eventId", 3}, {"label", "Mine"}}, "Current Draw Output", "100"},
      {"empty mode", {{"eventId", 3}, {"overlayMode", ""}}, "Current Draw Output", "100"},
      {"clear without overlay", {{"eventId", 5}}, "Current Draw Output", "100"},
  };
  // This capture has a single draw that writes only depth target 101, and gives that target pixels
  // to show.
  json depthOnly = drawCapture();
  depthOnly["actions"] = {{{"eventId", 4}, {"flags", 2}, {"depthOut", 101}}};
  depthOnly["textures"][1]["pixels"] = pixelsOf(testPixels(8, 6));
  auto sessions = Session::startAll({drawCapture(), depthOnly});
  Session &s = *sessions[0];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    json reply = s.request("getCurrentDrawPreview", c.params);
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_EQ(reply["result"]["label"], c.label);
    EXPECT_EQ(reply["result"]["resourceId"], c.resource);
    // With no overlay asked for, or an empty mode, the reply reports "none".
    EXPECT_EQ(reply["result"]["overlayMode"], "none");
  }
  // A plain preview fits the texture with the 10% margin; channel 1 greys green.
  json green = s.request("getCurrentDrawPreview", {{"eventId", 3}, {"channelExtract", 1}});
  // Channel 1 turns the target into grey 80, which is its green. The fit offsets 0.4 and 0.3 are
  // the ones computed in the composition test.
  std::vector<uint8_t> expect = drawModel(solid(8, 6, {80, 80, 80, 255}), 8, 6, 8, 6, 0.9f, 0.4f, 0.3f, {0, 0, 0, 0});
  EXPECT_TRUE(samePixels(decodeReplyPng(green), 8, 6, grey(expect, 0)));

  // A depth-only draw shows its depth target; channel 1 is stencil (green).
  Session &d = *sessions[1];
  // Without an eventId the last event, 4, is used, and its only output is the depth target.
  json depth = d.request("getCurrentDrawPreview", {{"channelExtract", 1}});
  ASSERT_TRUE(depth.contains("result")) << depth.dump();
  EXPECT_EQ(depth["result"]["label"], "Current Draw Depth");
  EXPECT_EQ(depth["result"]["texFormat"], "D24S8");
  // Picking channel 1 shows only green on the display, which here carries stencil.
  EXPECT_NE(d.trace("Output 1 SetTextureDisplay resource=101")[0].find("channels=-G--"), std::string::npos);
}

// When gamma is not available the request is overridden: the fourth case is enabled without asking
// for it, and the third and fifth cases stay off even though they ask.
TEST(CurrentDrawPreview, GammaFollowsTheShownTexture) {
  struct Case {
    json format;
    uint32_t flags;
    bool request, enabled, available;
  } cases[] = {
      {rgba8Format(), kColorTarget, false, false, true},
      {rgba8Format(), kColorTarget, true, true, true},
      {{{"type", 0}, {"compType", 1}, {"compCount", 4}, {"compByteWidth", 2}}, kColorTarget | kSwapBuffer, true, false, false},
      {rgba8Format(), kColorTarget | kSwapBuffer, false, true, false},
      {{{"type", 0}, {"compType", 9}, {"compCount", 4}, {"compByteWidth", 1}}, kColorTarget, true, false, false},
  };
  // One session is started per case, each with target 100 given that case's format and flags.
  auto sessions = startEach(cases, [](const Case &c) {
    json cap = drawCapture();
    cap["textures"][0]["format"] = c.format;
    cap["textures"][0]["creationFlags"] = c.flags;
    return cap;
  });
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    json reply = sessions[i]->request("getCurrentDrawPreview", {{"eventId", 3}, {"baseGammaEnabled", cases[i].request}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_EQ(reply["result"]["baseGammaEnabled"], cases[i].enabled);
    EXPECT_EQ(reply["result"]["baseGammaAvailable"], cases[i].available);
    // The last display of 100 has to carry the gamma setting that the reply reports.
    std::vector<std::string> shown = sessions[i]->trace("Output 1 SetTextureDisplay resource=100");
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.back().find(cases[i].enabled ? "linearDisplayAsGamma=1" : "linearDisplayAsGamma=0"),
              std::string::npos);
  }
}

// The scan orders candidates by score. The live target 100 is tried first, then 205 (1800), 206
// (340: its name adds 40), 200 (300), 203 and 201 (250). Texture 202 has another size and 204 has
// zero width, so neither enters the list.
TEST(CurrentDrawPreview, CandidatesFallBackInOrderAndScanStably) {
  // At event 3 the overlay comes only for 205; the live target 100 gives none.
  json cap = drawCapture();
  // clang-format off
  cap["textures"].push_back(texture(200, 8, 6, {{"creationFlags", kColorTarget}}));                // scores 0 + 300
  cap["textures"].push_back(texture(201, 8, 6, {{"creationFlags", kColorTarget}, {"msSamp", 4}}));  // 0 + 250
  cap["textures"].push_back(texture(202, 4, 4, {{"creationFlags", kSwapBuffer}}));                  // other size
  cap["textures"].push_back(texture(203, 8, 6, {{"creationFlags", kColorTarget},
                                                {"format", {{"type", 21}, {"compType", 8}, {"compCount", 2}}}}));
  cap["textures"].push_back(texture(204, 0, 6, {{"creationFlags", kColorTarget}}));
  cap["textures"].push_back(texture(205, 8, 6, {{"creationFlags", kSwapBuffer}}));  // 1000 + 500 + 300
  cap["textures"].push_back(texture(206, 8, 6, {{"creationFlags", kColorTarget}}));  // ties with 200
  cap["textures"].push_back(texture(207, 8, 6, {{"creationFlags", kDepthTarget}}));  // not overlayable
  cap["resources"].push_back({{"id", 206}, {"name", "present"}});                    // 40 + 300
  // clang-format on
  cap["overlays"] = {{{"eventId", 3}, {"mode", 2}, {"resource", 205}, {"overlay", 900}}};
  // Giving 100 a depth format leaves the nan mode with no colour candidate at all.
  json nan = drawCapture();
  nan["textures"][0]["format"] = {{"type", 20}, {"compType", 8}, {"compCount", 2}};  // the only candidate is depth
  nan["overlays"] = {{{"eventId", 3}, {"mode", 7}, {"overlay", 900}}};
  json nanCandidate = drawCapture({{"overlays", {{{"mode", 7}, {"overlay", 900}}}}});
  auto sessions = Session::startAll({cap, nan, nanCandidate});

  Session &s = *sessions[0];
  // 207 is requested but is a depth target: it is logged as requested=207 but never attempted. 100
  // gives nothing and 205 gives 900.
  json reply = s.request("getCurrentDrawPreview", {{"eventId", 3}, {"overlayMode", "wireframe"}, {"overlayResourceId", 207}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  EXPECT_EQ(reply["result"]["resourceId"], "205");
  EXPECT_EQ(reply["result"]["label"], "Current Draw Output");
  EXPECT_TRUE(s.svc.waitStderr(
      "[tavrix] overlay target candidates: requested=207 live=100 action=100 chosen=100 source=live-pipeline "
      "attempts=[100@live-pipeline,205@scan,206@scan,200@scan,203@scan,201@scan]\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] overlay candidate attempt: resource=100 source=live-pipeline size=8x6 "
                               "overlay=wireframe result=\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] overlay candidate attempt: resource=205 source=scan size=8x6 "
                               "overlay=wireframe result=900\n"));
  // The scan stops at the first candidate that produces an overlay, so 206 is never attempted.
  EXPECT_EQ(s.svc.stderrText().find("resource=206 source=scan size"), std::string::npos);  // stopped at 205

  // Depth and empty candidates are skipped with their reason; none gives an overlay.
  json none = s.request("getCurrentDrawPreview", {{"eventId", 3}, {"overlayMode", "stencil"}});
  // No overlay entry exists for stencil, so every candidate fails. 203 is skipped because of its
  // depth format.
  EXPECT_EQ(none["error"],
            err(-12, "RenderDoc did not produce a debug overlay texture for any candidate resource at this event"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] overlay candidate skipped: resource=203 source=scan reason=depth-format\n"));
  // A requested resource replaces the scan: only 100 and 204 are tried. 204 has zero width, so it
  // is skipped as a missing texture.
  json missing = s.request("getCurrentDrawPreview", {{"eventId", 3}, {"overlayMode", "stencil"}, {"overlayResourceId", 204}});
  EXPECT_EQ(missing["error"]["code"], -12);
  EXPECT_TRUE(s.svc.waitStderr("attempts=[100@live-pipeline,204@requested]\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] overlay candidate skipped: resource=204 source=requested reason=missing-texture\n"));

  // NaN with only depth candidates draws on the preview texture itself.
  Session &n = *sessions[1];
  json inlineReply = n.request("getCurrentDrawPreview", {{"eventId", 3}, {"overlayMode", "nan"}});
  ASSERT_TRUE(inlineReply.contains("result")) << inlineReply.dump();
  EXPECT_EQ(inlineReply["result"]["resourceId"], "100");
  EXPECT_TRUE(n.svc.waitStderr("[tavrix] current draw inline overlay ready: mode=nan preview=100 base=100\n"));
  EXPECT_TRUE(n.svc.waitStderr("[tavrix] rendering inline overlay directly: mode=nan gamma=1 resource=100 size=8x6\n"));
  // The inline path shows the preview texture itself with the overlay set in its display.
  EXPECT_NE(n.trace("Output 1 SetTextureDisplay resource=100").back().find("overlay=7"), std::string::npos);

  // NaN on a colour candidate: the library draws the overlay with the texture.
  Session &c = *sessions[2];
  // The mode is matched without regard to case, and the reply reports it in lower case.
  json drawn = c.request("getCurrentDrawPreview", {{"eventId", 3}, {"overlayMode", "NaN"}});
  ASSERT_TRUE(drawn.contains("result")) << drawn.dump();
  EXPECT_TRUE(c.svc.waitStderr("[tavrix] inline overlay candidate selected: resource=100 source=live-pipeline "
                               "size=8x6 overlay=nan\n"));
  Image img = decodeReplyPng(drawn);
  ASSERT_TRUE(img.ok());
  // The overlay's top row, which is opaque, stretches over the texture, so red is 200.
  EXPECT_EQ(int(img.at(1, 1)[0]), 200);  // the overlay's opaque first row, stretched over the texture
}

// The region is the viewport rectangle intersected with the scissor and with the 8x6 target. D3D11
// gives (2..6, 1..7) ∩ (3..13, 0..3) = (3, 1, 3, 2). The D3D12 scissor lies outside the target, so
// only the viewport is kept, clamped to (2, 1, 4, 5).
TEST(CurrentDrawPreview, PlacesTheOverlayOnEachApisViewportAndScissor) {
  // A viewport of negative height (2, 7, 4, -6) is the rectangle (2, 1, 4, 6).
  const std::string vp = R"({"x": 2, "y": 7, "width": 4, "height": -6})";
  const std::string sc = R"({"x": 3, "y": 0, "width": 10, "height": 3})";
  struct Case {
    const char *api;
    std::string state;
    std::string region;
  } cases[] = {
      // clang-format off
      {"D3D11", R"({"rasterizer": {"viewports": [)" + vp + "], \"scissors\": [" + sc +
                    R"(]}, "outputMerger": {"renderTargets": [100]}})",
       "region=(3.00, 1.00, 3.00, 2.00) viewport=1 scissor=1"},
      {"D3D12", R"({"rasterizer": {"viewports": [)" + vp +
                    R"(], "scissors": [{"x": 9, "y": 9, "width": 2, "height": 2}]}, "outputMerger": {"renderTargets": [100]}})",
       "region=(2.00, 1.00, 4.00, 5.00) viewport=1 scissor=0"},
      {"OpenGL", R"({"rasterizer": {"viewports": [{"enabled": false, "width": 1, "height": 1}], "scissors": [)" + sc +
                     R"(]}, "framebuffer": {"drawFBO": {"colorAttachments": [0, 100], "drawBuffers": []}}})",
       "region=(3.00, 0.00, 5.00, 3.00) viewport=0 scissor=1"},
      // clang-format on
      {"Vulkan", R"({"viewportScissor": {"viewportScissors": [{"vp": {"x": -10, "y": 0, "width": 100, "height": 2},
                     "scissor": {"enabled": false, "width": 1, "height": 1}}]},
                     "currentPass": {"renderpass": {"colorAttachments": [5, 1], "depthstencilAttachment": 0},
                     "framebuffer": {"attachments": [101, 100]}}})",
       "region=(0.00, 0.00, 8.00, 2.00) viewport=1 scissor=0"},
  };
  // Each session replaces the driver and the whole pipeline with a single event-0 entry in that
  // API's layout.
  auto sessions = startEach(cases, [](const Case &c) {
    json cap = drawCapture();
    cap["driver"] = c.api;
    json entry = {{"eventId", 0}};
    entry[c.api] = json::parse(c.state);
    cap["pipeline"] = {{"events", {entry}}};
    return cap;
  });
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].api);
    json reply = sessions[i]->request("getCurrentDrawPreview", {{"eventId", 3}, {"overlayMode", "depth"}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_TRUE(sessions[i]->svc.waitStderr(cases[i].region));
    // The live target comes from the API's colour attachments.
    EXPECT_TRUE(sessions[i]->svc.waitStderr("candidates: requested= live=100 action=100"));
    // getDrawcallOverlay reports resourceId as a number, while the preview reports it as a string.
    json overlay = sessions[i]->request("getDrawcallOverlay", {{"eventId", 3}});
    EXPECT_EQ(overlay["result"]["resourceId"], 100) << overlay.dump();
  }
}

TEST(CurrentDrawPreview, AnswersEveryError) {
  json noEvents = drawCapture();
  noEvents["actions"] = json::array();
  json noTextures = drawCapture();
  noTextures["textures"] = json::array();
  noTextures["actions"] = {{{"eventId", 9}, {"flags", 2}}};
  // Creating an 8x6 output fails, so CreateOutput returns null.
  json createFails = drawCapture({{"outputs", {{"createFail", {{{"size", "8x6"}}}}}}});
  json emptyReadback = drawCapture();
  emptyReadback["textures"][0]["readback"] = "empty";
  json shortReadback = drawCapture();
  // An 8x6 RGB readback is 144 bytes, so 143 is one byte short and triggers the size mismatch.
  shortReadback["textures"][0]["readback"] = "bytes:143";
  json shortOverlay = drawCapture();
  shortOverlay["textures"][3]["readback"] = "bytes:100";
  // The output's window shrinks by a column after the base image is read back.
  json resized = drawCapture({{"outputs", {{"dimensionsAfterReadbacks", {{"readbacks", 2}, {"dimensions", {7, 6}}}}}}});
  auto sessions = Session::startAll(
      {drawCapture(), noEvents, noTextures, createFails, emptyReadback, shortReadback, shortOverlay, resized});
  Session &s = *sessions[0];
  {
    // This client is never initialised with a library or capture, so any request gets -1.
    ServiceClient svc;
    EXPECT_EQ(svc.request("getCurrentDrawPreview")["error"], err(-1, "No replay active"));
  }
  struct Case {
    size_t session;
    json params;
    json error;
  } cases[] = {
      {0, {{"overlayMode", "foo"}}, err(-10, "Unsupported overlay mode: foo")},
      {1, {{"overlayMode", "Foo"}}, err(-10, "Unsupported overlay mode: Foo")},
      {1, json::object(), err(-2, "No event selected")},
      {0, {{"eventId", 99}}, err(-3, "Action not found for event")},
      {2, json::object(), err(-4, "No current draw output available")},
      {0, {{"eventId", 9}, {"resourceId", 555}}, err(-5, "Preview texture not found")},
      {0, {{"eventId", 5}, {"overlayMode", "wireframe"}}, err(-11, "Overlay mode requires a draw event. Select a drawcall event.")},
      // clang-format off
      {0, {{"eventId", 9}, {"resourceId", 900}, {"overlayMode", "drawcall"}},
       err(-11, "Overlay mode requires a color render target at the selected draw event.")},
      {3, {{"eventId", 3}}, err(-6, "CreateOutput returned null")},
      {0, {{"eventId", 9}, {"resourceId", 102}, {"overlayMode", "backfacecull"}},
       err(-12, "RenderDoc did not produce a debug overlay texture for any candidate resource at this event")},
      // clang-format on
      {4, {{"eventId", 3}}, err(-7, "Current draw preview readback empty")},
      {5, {{"eventId", 3}}, err(-7, "Current draw preview size mismatch")},
      {6, {{"eventId", 3}, {"overlayMode", "drawcall"}}, err(-7, "Current draw preview size mismatch")},
      {7, {{"eventId", 3}, {"overlayMode", "drawcall"}}, err(-8, "Overlay preview dimensions did not match the base preview")},
      {0, {{"eventId", "3"}}, err(-999, "Exception: [json.exception.type_error.302] type must be number, but is string")},
      {0, {{"overlayMode", 1}}, err(-999, "Exception: [json.exception.type_error.302] type must be string, but is number")},
      {0, json::array(), err(-999, "Exception: [json.exception.type_error.306] cannot use value() with array")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params.dump());
    EXPECT_EQ(sessions[c.session]->request("getCurrentDrawPreview", c.params)["error"], c.error);
  }
  EXPECT_TRUE(sessions[5]->svc.waitStderr(
      "[tavrix] current draw preview size mismatch: got 143 bytes for output 8x6 (texture 8x6)\n"));
  (void)s;
}

// Highlights the draw at event 3, checking the reply, the RGB pixels read back, the display
// settings, reuse of the output, and every error.
TEST(DrawcallOverlay, ReadsTheTargetWithTheHighlightBack) {
  json rgba = drawCapture();
  rgba["textures"][0]["readback"] = "rgba";
  json noTarget = drawCapture();
  // With the pipeline emptied, targets come from the action's outputs. Event 3 has only zeros,
  // event 4's 555 names no texture, which gives zero dimensions, and event 6 has a target but no
  // overlay entry.
  noTarget["actions"] = {{{"eventId", 3}, {"flags", 2}, {"outputs", {0, 0}}},
                         {{"eventId", 4}, {"flags", 2}, {"outputs", {0, 555}}},
                         {{"eventId", 6}, {"flags", 8}, {"outputs", {102}}}};
  noTarget["pipeline"] = json::object();
  json createFails = drawCapture({{"outputs", {{"createFail", {{{"size", "8x6"}}}}}}});
  json empty = drawCapture();
  empty["textures"][0]["readback"] = "empty";
  json secondOutput = drawCapture();
  secondOutput["actions"][0]["outputs"] = {0, 100};
  secondOutput["pipeline"] = json::object();
  auto sessions = Session::startAll({drawCapture(), rgba, noTarget, createFails, empty, secondOutput});
  Session &s = *sessions[0];

  json reply = s.request("getDrawcallOverlay", {{"eventId", 3}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  const json &r = reply["result"];
  EXPECT_EQ(r["resourceId"], 100);
  EXPECT_EQ(r["rtName"], "Scene");
  EXPECT_EQ(r["eventId"], 3);
  EXPECT_EQ(r["width"], 8);
  EXPECT_EQ(r["height"], 6);
  // The library's image: the target with the overlay stretched over it, blended by its alpha.
  std::vector<uint8_t> expect = solid(8, 6, {40, 80, 120, 255});
  const std::vector<uint8_t> ov = overlayPixels();
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 8; x++) {
      const uint8_t *o = &ov[(size_t(y * 3 / 6) * 4 + size_t(x * 4 / 8)) * 4];
      uint8_t *p = &expect[(size_t(y) * 8 + x) * 4];
      for (int c = 0; c < 3; c++) p[c] = uint8_t((p[c] * (255 - o[3]) + o[c] * o[3] + 127) / 255);
    }
  Image img = decodeReplyPng(reply);
  // The image is a three-channel PNG, matching channels=RGB- in the display.
  EXPECT_EQ(img.channels, 3);
  EXPECT_TRUE(samePixels(img, 8, 6, expect));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] getDrawcallOverlay: eventId=3\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] drawcall overlay ready: base=100 overlay=900\n"));
  EXPECT_NE(s.trace("Output 1 SetTextureDisplay")[0].find(
                "scale=1 channels=RGB- flipY=0 hdrMultiplier=-1 decodeYUV=0 linearDisplayAsGamma=1 customShader=0 "
                "sub=0/0/0 rawOutput=0 offset=0,0 background=0,0,0,0 overlay=1"),
            std::string::npos);
  // The same event again keeps the output and does not move the replay.
  const size_t moves = s.trace("SetFrameEvent").size();
  EXPECT_TRUE(s.request("getDrawcallOverlay", {{"eventId", 3}}).contains("result"));
  EXPECT_EQ(s.trace("SetFrameEvent").size(), moves);
  EXPECT_EQ(s.trace("CreateOutput").size(), 1u);
  // With no colour target in the state, the action's second output is used.
  EXPECT_EQ(sessions[5]->request("getDrawcallOverlay", {{"eventId", 3}})["result"]["resourceId"], 100);

  {
    ServiceClient svc;
    EXPECT_EQ(svc.request("getDrawcallOverlay", {{"eventId", 3}})["error"], err(-1, "No replay active"));
  }
  struct Case {
    size_t session;
    json params;
    json error;
  } cases[] = {
      {0, json::object(), err(-2, "eventId is required")},
      {0, {{"eventId", 99}}, err(-3, "Action not found for event")},
      {0, {{"eventId", 5}}, err(-4, "Highlight Drawcall requires a draw event.")},
      {0, {{"eventId", 7}}, err(-4, "Highlight Drawcall requires a draw event.")},
      {2, {{"eventId", 3}}, err(-5, "No color render target bound at this event")},
      {2, {{"eventId", 4}}, err(-6, "Color render target has zero dimensions")},
      {3, {{"eventId", 3}}, err(-7, "CreateOutput(headless) returned null")},
      {2, {{"eventId", 6}}, err(-8, "RenderDoc did not produce a drawcall overlay texture for this event")},
      {4, {{"eventId", 3}}, err(-9, "ReadbackOutputTexture returned empty buffer")},
      {1, {{"eventId", 3}}, err(-10, "Overlay readback size mismatch")},
      {0, {{"eventId", true}, {"x", 1}}, err(-3, "Action not found for event")},
      {0, {{"eventId", "3"}}, err(-999, "Exception: [json.exception.type_error.302] type must be number, but is string")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params.dump());
    EXPECT_EQ(sessions[c.session]->request("getDrawcallOverlay", c.params)["error"], c.error);
  }
  // The RGBA readback returns 8*6*4 = 192 bytes, where RGB needs 8*6*3 = 144.
  EXPECT_TRUE(sessions[1]->svc.waitStderr("[tavrix] overlay readback size mismatch: got 192, expected 144\n"));
  // eventId 0 was refused without moving the replay; a clear moved it before -4.
  EXPECT_TRUE(s.trace("SetFrameEvent 0 ").empty());
  EXPECT_FALSE(s.trace("SetFrameEvent 5 force=1").empty());
}

// Apart from the threaded suites: the stand-in draws the 5.6 million pixels
// of each display slowly under a thread checker.
TEST(PreviewEncodeLimits, TargetTooWideForAPngRow) {
  // A width of 5592406 is far beyond 32767.
  if (serviceIsWindowsBuild()) GTEST_SKIP() << "Linux only: wider than Windows' widest window (32767)";
  Session s(tooWideCapture());
  // Each method has its own code for the encode failure: -9 for the preview and -11 for the
  // overlay.
  EXPECT_EQ(s.request("getCurrentDrawPreview", {{"eventId", 3}})["error"],
            err(-9, "Current draw preview PNG encode failed"));
  EXPECT_EQ(s.request("getDrawcallOverlay", {{"eventId", 3}})["error"], err(-11, "PNG encode of overlay failed"));
}
