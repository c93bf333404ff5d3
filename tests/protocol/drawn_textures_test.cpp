// The sample frame as a client sees it: the stand-in draws its back buffer,
// depth and shadow map from the capture's own geometry, so the images build up
// event by event and an applied pixel-shader edit shows in the draws it replaces.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "image_support.h"
#include "session.h"

using namespace tavrix_test;

namespace {

json sampleCapture() {
  std::ifstream in(std::string(TAVRIX_SOURCE_DIR "/demo/sample.capture"));
  return json::parse(in);
}

using Rgb = std::array<int, 3>;

Rgb pixel(const Image &img, int x, int y) {
  const uint8_t *p = img.at(x, y);
  return {p[0], p[1], p[2]};
}

// Points of the main pass's 1280 x 720 back buffer and of the 1024 x 1024 shadow map.
constexpr int kCrate[2] = {650, 330}, kFloor[2] = {400, 600}, kSky[2] = {1000, 100};
constexpr int kShadowCrate[2] = {512, 470}, kShadowFloor[2] = {330, 500}, kShadowOutside[2] = {50, 50};
const Rgb kClear = {51, 77, 102};

Image preview(Session &s, const char *texture, uint32_t eventId) {
  Image img = decodeReplyPng(s.request("getTexturePreview", {{"resourceId", texture}, {"eventId", eventId}}));
  EXPECT_TRUE(img.ok());
  return img;
}

json shaderEdit(const std::string &body) {
  return {{"resourceId", "101"},
          {"shaderStage", 4},
          {"sourceEncoding", 5},
          {"entryPoint", "PSMain"},
          {"files", {{{"filename", "scene_ps.hlsl"}, {"contents", "float4 PSMain() : SV_Target { " + body + " }\n"}}}}};
}

}  // namespace

TEST(DrawnTextures, TheSampleFrameBuildsUpEventByEvent) {
  Session s(sampleCapture());
  const Image cleared = preview(s, "11", 14), crate = preview(s, "11", 21), whole = preview(s, "11", 27);
  for (const int *at : {kCrate, kFloor, kSky}) EXPECT_EQ(pixel(cleared, at[0], at[1]), kClear);
  EXPECT_NE(pixel(crate, kCrate[0], kCrate[1]), kClear);
  EXPECT_EQ(pixel(crate, kFloor[0], kFloor[1]), kClear);
  // The floor comes after the crate and stays behind it.
  EXPECT_EQ(pixel(whole, kCrate[0], kCrate[1]), pixel(crate, kCrate[0], kCrate[1]));
  EXPECT_NE(pixel(whole, kFloor[0], kFloor[1]), kClear);
  EXPECT_EQ(pixel(whole, kSky[0], kSky[1]), kClear);

  // The shadow map holds depth: far (white) where nothing was drawn, the crate nearer than the floor.
  const Image shadowCleared = preview(s, "14", 3), shadowCrate = preview(s, "14", 7), shadow = preview(s, "14", 11);
  EXPECT_EQ(pixel(shadowCleared, kShadowCrate[0], kShadowCrate[1]), (Rgb{255, 255, 255}));
  EXPECT_LT(pixel(shadowCrate, kShadowCrate[0], kShadowCrate[1])[0], 255);
  EXPECT_EQ(pixel(shadowCrate, kShadowFloor[0], kShadowFloor[1]), (Rgb{255, 255, 255}));
  EXPECT_LT(pixel(shadow, kShadowFloor[0], kShadowFloor[1])[0], 255);
  EXPECT_LT(pixel(shadow, kShadowCrate[0], kShadowCrate[1])[0], pixel(shadow, kShadowFloor[0], kShadowFloor[1])[0]);
  EXPECT_EQ(pixel(shadow, kShadowOutside[0], kShadowOutside[1]), (Rgb{255, 255, 255}));

  // The drawcall highlight covers the crate's pixels only.
  const Image highlight = decodeReplyPng(s.request("getDrawcallOverlay", {{"eventId", 21}}));
  EXPECT_NE(pixel(highlight, kCrate[0], kCrate[1]), pixel(crate, kCrate[0], kCrate[1]));
  EXPECT_EQ(pixel(highlight, kSky[0], kSky[1]), kClear);
}

TEST(DrawnTextures, AnAppliedEditChangesTheDrawsOfItsShader) {
  Session s(sampleCapture());
  const Rgb crate = pixel(preview(s, "11", 27), kCrate[0], kCrate[1]);
  const Rgb floor = pixel(preview(s, "11", 27), kFloor[0], kFloor[1]);
  ASSERT_TRUE(s.result("applyShaderEdit", shaderEdit("return albedo.Sample(s, uv) * float4(1.0, 0.0, 0.0, 1.0);"))["applied"]);
  const Image red = preview(s, "11", 27);
  EXPECT_GT(pixel(red, kCrate[0], kCrate[1])[0], 0);
  EXPECT_EQ(pixel(red, kCrate[0], kCrate[1])[1], 0);
  EXPECT_EQ(pixel(red, kCrate[0], kCrate[1])[2], 0);
  EXPECT_EQ(pixel(red, kFloor[0], kFloor[1]), floor);  // the floor has a pixel shader of its own
  // One that returns the constant alone draws flat in it: the crate's tint is (1, 0.85, 0.6, 1).
  ASSERT_TRUE(s.result("applyShaderEdit", shaderEdit("return tint;"))["applied"]);
  EXPECT_EQ(pixel(preview(s, "11", 27), kCrate[0], kCrate[1]), (Rgb{255, 217, 153}));
  // One whose source gives neither a colour nor the constant is drawn flat magenta; a longer name is not the constant.
  for (const char *body : {"return 0.5;", "return tinted;"}) {
    SCOPED_TRACE(body);
    ASSERT_TRUE(s.result("applyShaderEdit", shaderEdit(body))["applied"]);
    EXPECT_EQ(pixel(preview(s, "11", 27), kCrate[0], kCrate[1]), (Rgb{255, 0, 255}));
  }
  ASSERT_TRUE(s.result("revertShaderEdit", {{"resourceId", "101"}})["reverted"]);
  EXPECT_EQ(pixel(preview(s, "11", 27), kCrate[0], kCrate[1]), crate);
}
