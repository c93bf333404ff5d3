// getTexturePreview's software ASTC decoding: the block footprint from the
// format or the data size, and another mip at its own size.
#include <gtest/gtest.h>

#include "texture_preview_support.h"

using namespace tavrix_test;

// The decoder exists only outside the Windows build, and each case checks both paths.
TEST(TexturePreview, DecodesAstcInSoftware) {
  // Without a decoder (the Windows build) an ASTC texture takes the paths of
  // any other: here the library saves its pixels.
  const bool decoder = !serviceIsWindowsBuild();
  // These are the library's own pixels, which only the path without a decoder shows.
  const auto px = testPixels(6, 6);
  const std::vector<uint8_t> c1 = {10, 20, 30, 128}, c2 = {200, 100, 50, 255}, black = {0, 0, 0, 255};
  // 6 by 6 in 4x4 blocks: 2 by 2 blocks, the right and bottom ones cropped.
  auto expectedImage = [&](std::vector<std::vector<uint8_t>> blocks, int channel) {
    std::vector<uint8_t> out;
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 6; x++) {
        std::vector<uint8_t> p = blocks[size_t((y / 4) * 2 + x / 4)];
        if (channel >= 0) p = {p[size_t(channel)], p[size_t(channel)], p[size_t(channel)], 255};
        p[3] = 255;
        out.insert(out.end(), p.begin(), p.end());
      }
    return out;
  };
  struct Case {
    const char *name;
    json astc;
    // Passed to astcFormat; 9 is the case reported as ASTC_SRGB.
    int compType;
    int channel;
    std::vector<std::vector<uint8_t>> blocks;
    int srgb;
  } cases[] = {
      {"checker, opaque", {{"fill", "checker"}, {"color", c1}, {"color2", c2}}, 2, -1, {c1, c2, c2, c1}, 0},
      {"srgb", {{"fill", "checker"}, {"color", c1}, {"color2", c2}}, 9, 7, {c1, c2, c2, c1}, 1},
      {"green", {{"fill", "checker"}, {"color", c1}, {"color2", c2}}, 2, 1, {c1, c2, c2, c1}, 0},
      {"alpha", {{"fill", "checker"}, {"color", c1}, {"color2", c2}}, 2, 3, {c1, c2, c2, c1}, 0},
      // clang-format off
      {"invalid and hdr blocks are black", {{"color", c2}, {"errorBlocks", {1}}, {"hdrBlocks", {2}}}, 2, -1,
       {c2, black, black, c2}, 0},
      // clang-format on
  };
  // Starts one session per case, each with texture 600 described by that case.
  auto sessions = startEach(cases, [&](const Case &c) {
    json tex = texture(600, 6, 6, {{"format", astcFormat(c.compType)}, {"astc", c.astc}, {"pixels", pixelsOf(px)}});
    return imagingCapture(json::array({tex}));
  });
  for (size_t caseIndex = 0; caseIndex < std::size(cases); caseIndex++) {
    const Case &c = cases[caseIndex];
    Session &s = *sessions[caseIndex];
    SCOPED_TRACE(c.name);
    json reply = s.request("getTexturePreview", {{"resourceId", 600}, {"channelExtract", c.channel}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_EQ(reply["result"]["texFormat"], c.compType == 9 ? "ASTC_SRGB" : "ASTC_UNORM");
    // channelExtract 7 (the srgb case) is expected to show full colour, like -1.
    const int shown = c.channel == 7 ? -1 : c.channel;
    if (!decoder) {
      // The fallback path shows the library's saved pixels: no data read, one SaveTexture,
      // astcFallback=0 and no ASTC log lines.
      EXPECT_TRUE(samePixels(decodeReplyPng(reply), 6, 6, shown < 0 ? opaque(px) : grey(px, shown)));
      EXPECT_TRUE(s.trace("GetTextureData").empty());
      EXPECT_EQ(s.trace("SaveTexture").size(), 1u);
      EXPECT_TRUE(s.svc.waitStderr(", fmt=" + reply["result"]["texFormat"].get<std::string>() + ", astcFallback=0\n"));
      EXPECT_EQ(s.svc.stderrText().find("[tavrix] ASTC"), std::string::npos) << s.svc.stderrText();
      continue;
    }
    EXPECT_TRUE(samePixels(decodeReplyPng(reply), 6, 6, expectedImage(c.blocks, shown)));
    // Six by six in 4x4 blocks is 2x2 blocks at 16 bytes each, so 64 bytes for sub 0/0/0.
    EXPECT_EQ(s.trace("GetTextureData"), std::vector<std::string>{"GetTextureData resource=600 sub=0/0/0 -> 64"});
    EXPECT_TRUE(s.trace("SaveTexture").empty());
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] ASTC texture detected, using native software decompression\n"));
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] ASTC decoded: 6x6 block=4x4 srgb=" + std::to_string(c.srgb) + "\n"));
    EXPECT_TRUE(s.svc.waitStderr(", fmt=" + reply["result"]["texFormat"].get<std::string>() + ", astcFallback=1\n"));
  }
}

TEST(TexturePreview, DeducesTheAstcFootprintFromTheDataSize) {
  // For a 4x4 image a 12x12 encoding is one 16-byte block, the same size 4x4 gives, and 4x4 is
  // tried first, so block=4x4 is logged.
  struct Case {
    int w, h;
    // For 64x64, 1024 bytes is 8x8 blocks of 8 by 8 pixels, times 16 bytes; 256 bytes fits no
    // footprint.
    json texData;  // a "textureData" knob, or an "astc" description
    std::string line;
    bool decoded;
  } cases[] = {
      // 4096, 3328, 2704, 2288, 1936, 1664 and 1408 bytes come first.
      {64, 64, {{"textureData", "bytes:1024"}}, "[tavrix] ASTC decoded: 64x64 block=8x8 srgb=0\n", true},
      {64, 64, {{"astc", {{"block", "12x12"}}}}, "[tavrix] ASTC decoded: 64x64 block=12x12 srgb=0\n", true},
      {4, 4, {{"astc", {{"block", "12x12"}}}}, "[tavrix] ASTC decoded: 4x4 block=4x4 srgb=0\n", true},
      {64, 64, {{"textureData", "bytes:256"}}, "[tavrix] Could not deduce ASTC block size from 256 bytes for 64x64\n", false},
      {64, 64, {{"textureData", "empty"}}, "[tavrix] GetTextureData returned empty for ASTC texture\n", false},
      {64, 64, json::object(), "[tavrix] GetTextureData returned empty for ASTC texture\n", false},
  };
  // Without a decoder (the Windows build) every case is saved by the library, the data unread.
  const bool decoder = !serviceIsWindowsBuild();
  auto sessions = startEach(cases, [&](const Case &c) {
    json tex = texture(700, c.w, c.h, {{"format", astcFormat()}, {"pixels", {{"pattern", "solid"}, {"color", {1, 2, 3, 4}}}}});
    // The case's keys are added to or replace the texture's own; an empty object adds no data
    // knob, which yields empty data.
    for (auto it = c.texData.begin(); it != c.texData.end(); ++it) tex[it.key()] = it.value();
    return imagingCapture(json::array({tex}));
  });
  for (size_t caseIndex = 0; caseIndex < std::size(cases); caseIndex++) {
    const Case &c = cases[caseIndex];
    Session &s = *sessions[caseIndex];
    SCOPED_TRACE(c.line);
    json reply = s.request("getTexturePreview", {{"resourceId", 700}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    // Decoding needs both a decoder and data whose size gives a footprint.
    const bool decoded = decoder && c.decoded;
    if (decoder) {
      EXPECT_TRUE(s.svc.waitStderr(c.line)) << s.svc.stderrText();
    } else {
      // Without a decoder the texture is simply saved, with no ASTC or GetTextureData lines
      // logged.
      EXPECT_TRUE(s.svc.waitStderr("[tavrix] Texture ready: ")) << s.svc.stderrText();
      EXPECT_EQ(s.svc.stderrText().find("[tavrix] ASTC"), std::string::npos) << s.svc.stderrText();
      EXPECT_EQ(s.svc.stderrText().find("[tavrix] GetTextureData"), std::string::npos) << s.svc.stderrText();
      EXPECT_TRUE(s.trace("GetTextureData").empty());
    }
    EXPECT_EQ(s.trace("SaveTexture").size(), decoded ? 0u : 1u);
    Image img = decodeReplyPng(reply);
    EXPECT_EQ(img.width, c.w);
    if (!decoded) {  // the library's pixels
      // The library's colour (1,2,3,4) comes back with alpha forced to 255.
      EXPECT_EQ(std::vector<int>(img.at(0, 0), img.at(0, 0) + 4), std::vector<int>({1, 2, 3, 255}));
    }
  }
}

// A render target, too, is decoded in software first, where a decoder is
// built; without one (the Windows build) the library draws it at the
// texture's size, as any render target.
TEST(TexturePreview, DecodesAnotherAstcMipAtItsOwnSize) {
  // clang-format off
  json tex = texture(710, 16, 12, {{"format", astcFormat()}, {"mips", 3}, {"creationFlags", kColorTarget},
                                   {"astc", {{"fill", "constant"}, {"color", {40, 50, 60, 70}}}},
                                   {"pixels", {{"pattern", "solid"}, {"color", {1, 2, 3, 4}}}}});
  // clang-format on
  Session s(imagingCapture(json::array({tex})));
  // Mip 1 of the 16x12 texture is 8x6, yet the reply still reports the texture width of 16.
  json reply = s.request("getTexturePreview", {{"resourceId", 710}, {"mip", 1}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  EXPECT_EQ(reply["result"]["width"], 16);
  if (serviceIsWindowsBuild()) {
    std::vector<uint8_t> drawn;
    // Without a decoder the render target is drawn at 16x12 from the library's solid colour, with
    // alpha 255.
    for (int i = 0; i < 16 * 12; i++) drawn.insert(drawn.end(), {1, 2, 3, 255});
    EXPECT_TRUE(samePixels(decodeReplyPng(reply), 16, 12, drawn));
    EXPECT_TRUE(s.trace("GetTextureData").empty());
    EXPECT_TRUE(s.trace("SaveTexture").empty());
    EXPECT_EQ(s.trace("Output 1 DrawThumbnail 16x12 resource=710 sub=1/0/0").size(), 1u);
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] GPU render preferred (ASTC_UNORM): rtLike=1 swapbuffer=0 samples=1 depth=0\n"));
    EXPECT_TRUE(s.svc.waitStderr(", fmt=ASTC_UNORM, astcFallback=0\n"));
    EXPECT_EQ(s.svc.stderrText().find("[tavrix] ASTC"), std::string::npos) << s.svc.stderrText();
    return;
  }
  std::vector<uint8_t> expected;
  // The constant colour (40,50,60,70) decodes opaque over the 8x6 mip.
  for (int i = 0; i < 8 * 6; i++) expected.insert(expected.end(), {40, 50, 60, 255});
  EXPECT_TRUE(samePixels(decodeReplyPng(reply), 8, 6, expected));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] ASTC decoded: 8x6 block=4x4 srgb=0\n"));
  // 8x6 in 4x4 blocks is 2x2 blocks, so 64 bytes are read for sub 1/0/0.
  EXPECT_EQ(s.trace("GetTextureData"), std::vector<std::string>{"GetTextureData resource=710 sub=1/0/0 -> 64"});
}
