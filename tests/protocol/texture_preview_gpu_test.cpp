// getTexturePreview's rendering through the library: targets drawn from a
// thumbnail, a texture display read back, the temporary output of 256 x 256,
// and the saving a failed render falls back to.
#include <gtest/gtest.h>

#include "texture_preview_support.h"

using namespace tavrix_test;

namespace {

// True when the session's trace gives back at least one line for this prefix; used where only
// presence matters, not a count.
bool traceHas(const Session &s, const std::string &prefix) { return !s.trace(prefix).empty(); }

}  // namespace

// Each case is a marked texture (colour target, swap buffer, depth or multisampled) that has a
// thumbnail, so the preview must come from exactly one DrawThumbnail on output 1, with no texture
// display and no SaveTexture.
TEST(TexturePreview, RendersTargetsOnTheGpuFromAThumbnail) {
  const auto px = testPixels(5, 4);
  struct Case {
    const char *name;
    json extra;
    // -1 asks for full colour; 0 to 3 picks one channel, which comes back as grey.
    int channel;
    std::vector<uint8_t> expected;
    // Prefix the first DrawThumbnail trace line must start with after "Output 1 "; a bare
    // "DrawThumbnail" only checks that a draw happened.
    std::string thumbnailCall;
  } cases[] = {
      {"colour target", {{"creationFlags", kColorTarget}}, -1, opaque(px), "DrawThumbnail 5x4 resource=200 sub=0/0/0 typeCast=0"},
      {"swap buffer, green", {{"creationFlags", kSwapBuffer}}, 1, grey(px, 1), "DrawThumbnail 5x4 resource=200 sub=0/0/0"},
      // An RGB thumbnail has no alpha: channel 3 shows red.
      {"rgb thumbnail, alpha", {{"creationFlags", kColorTarget}}, 3, grey(px, 0), "DrawThumbnail"},
      {"rgba thumbnail, alpha", {{"creationFlags", kColorTarget}, {"thumbnail", "rgba"}}, 3, grey(px, 3), "DrawThumbnail"},
      {"rgba thumbnail, colour", {{"creationFlags", kColorTarget}, {"thumbnail", "rgba"}}, -1, opaque(px), "DrawThumbnail"},
      {"multisampled, no flags", {{"msSamp", 4}}, -1, opaque(px), "DrawThumbnail 5x4 resource=200 sub=0/0/4294967295 typeCast=0"},
      // clang-format off
      {"depth target", {{"creationFlags", kDepthTarget}, {"format", {{"type", 20}, {"compCount", 2}}}, {"msSamp", 4}}, -1,
       grey(px, 0), "DrawThumbnail 5x4 resource=200 sub=0/0/0 typeCast=0"},
      {"depth by component type, stencil", {{"creationFlags", kDepthTarget}, {"format", {{"compType", 8}, {"compCount", 1}}}},
       1, grey(px, 1), "DrawThumbnail"},
      // clang-format on
  };
  // Builds each case's capture: texture 200 of 5 x 4 test pixels plus the case's extra members, so
  // the cases do not share a capture.
  auto sessions = startEach(cases, [&](const Case &c) {
    return imagingCapture(json::array({testTexture(200, 5, 4, c.extra)}));
  });
  for (size_t caseIndex = 0; caseIndex < std::size(cases); caseIndex++) {
    const Case &c = cases[caseIndex];
    Session &s = *sessions[caseIndex];
    SCOPED_TRACE(c.name);
    json reply = s.request("getTexturePreview", {{"resourceId", 200}, {"channelExtract", c.channel}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    Image img = decodeReplyPng(reply);
    EXPECT_EQ(img.channels, 4);
    EXPECT_TRUE(samePixels(img, 5, 4, c.expected));
    auto thumbs = s.trace("Output 1 DrawThumbnail");
    ASSERT_EQ(thumbs.size(), 1u);
    // find returning 0 means the line begins with the expected call; the multisampled case expects
    // a different sub field from the colour, swap-buffer and depth cases.
    EXPECT_EQ(thumbs[0].find("Output 1 " + c.thumbnailCall), 0u) << thumbs[0];
    EXPECT_TRUE(s.trace("Output 1 SetTextureDisplay").empty());
    EXPECT_TRUE(s.trace("SaveTexture").empty());
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] DrawThumbnail: event=12 resource=200 5x4 -> "));
  }
}

// Every texture here has an empty thumbnail, so the preview is read back from one
// SetTextureDisplay on output 1 followed by a Display.
TEST(TexturePreview, ReadsBackATextureDisplayWhenThereIsNoThumbnail) {
  const auto px = testPixels(5, 4);
  struct Case {
    const char *name;
    json extra;
    int channel;
    std::vector<uint8_t> expected;
    // Channel mask the display line must carry; for example, channel 1 gives "-G--", and channel 9
    // matches no channel, so it gives "----" and black pixels.
    std::string channels;
  } cases[] = {
      {"colour", {}, -1, opaque(px), "RGB-"},
      {"red", {}, 0, grey(px, 0), "R---"},
      {"green", {}, 1, grey(px, 1), "-G--"},
      {"blue", {}, 2, grey(px, 2), "--B-"},
      {"alpha", {}, 3, grey(px, 3), "---A"},
      {"no channel: black", {}, 9, opaque(std::vector<uint8_t>(px.size(), 0)), "----"},
      {"rgba readback keeps no alpha", {{"readback", "rgba"}}, -1, opaque(px), "RGB-"},
      {"longer readback", {{"readback", "bytes:" + std::to_string(5 * 4 * 4 + 10)}}, -1, opaque(px), "RGB-"},
      {"depth", {{"format", {{"type", 21}}}}, -1, grey(px, 0), "R---"},
      {"depth, red", {{"format", {{"type", 21}}}}, 0, grey(px, 0), "R---"},
      {"depth, stencil", {{"format", {{"type", 22}}}}, 1, grey(px, 1), "-G--"},
  };
  auto sessions = startEach(cases, [&](const Case &c) {
    json extra = c.extra;
    extra["creationFlags"] = kColorTarget;
    // An empty thumbnail on a colour target leaves readback as the only way to pixels.
    extra["thumbnail"] = "empty";
    return imagingCapture(json::array({testTexture(300, 5, 4, extra)}));
  });
  for (size_t caseIndex = 0; caseIndex < std::size(cases); caseIndex++) {
    const Case &c = cases[caseIndex];
    Session &s = *sessions[caseIndex];
    SCOPED_TRACE(c.name);
    // The id is sent as the decimal string "300", which the request reads like the number.
    json reply = s.request("getTexturePreview", {{"resourceId", "300"}, {"channelExtract", c.channel}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_TRUE(samePixels(decodeReplyPng(reply), 5, 4, c.expected));
    auto displays = s.trace("Output 1 SetTextureDisplay");
    ASSERT_EQ(displays.size(), 1u);
    // The whole display line is compared, and only the channel mask differs from case to case.
    EXPECT_EQ(displays[0], "Output 1 SetTextureDisplay resource=300 typeCast=0 range=0,1 scale=-1 channels=" + c.channels +
                               " flipY=0 hdrMultiplier=-1 decodeYUV=0 linearDisplayAsGamma=1 customShader=0 "
                               "sub=0/0/0 rawOutput=0 offset=0,0 background=0,0,0,0 overlay=0");
    EXPECT_TRUE(traceHas(s, "Output 1 Display"));
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] ReadbackOutputTexture: event=12 resource=300 5x4 -> "));
  }
}

// Both the thumbnail and a full-size readback are empty; only a readback at 256 x 256 returns
// bytes, through a second output that is then shut down.
TEST(TexturePreview, FallsBackToATemporaryOutputOf256By256) {
  struct Case {
    const char *name;
    // What a 256 x 256 readback returns: 200000 bytes exceeds 256 * 256 * 3 = 196608 and is read
    // as RGB (3 channels), while "rgba" or 300000 bytes gives 4.
    std::string readback256;
    int channels;
  } cases[] = {
      {"rgb bytes beyond 196608", "bytes:200000", 3},
      {"rgba", "rgba", 4},
      {"more than rgba", "bytes:300000", 4},
  };
  auto sessions = startEach(cases, [&](const Case &c) {
    // clang-format off
    json extra = {{"creationFlags", kColorTarget}, {"thumbnail", "empty"},
                  {"readback", {{"*", "empty"}, {"256x256", c.readback256}}}, {"msSamp", 2},
                  {"pixels", {{"pattern", "solid"}, {"color", {90, 60, 30, 7}}}}};
    // clang-format on
    return imagingCapture(json::array({texture(400, 640, 400, extra)}));
  });
  for (size_t caseIndex = 0; caseIndex < std::size(cases); caseIndex++) {
    const Case &c = cases[caseIndex];
    Session &s = *sessions[caseIndex];
    SCOPED_TRACE(c.name);
    json reply = s.request("getTexturePreview", {{"resourceId", 400}, {"channelExtract", 1}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    // The result's width stays the texture's 640 even though the image is 256 wide.
    EXPECT_EQ(reply["result"]["width"], 640);
    Image img = decodeReplyPng(reply);
    ASSERT_EQ(img.width, 256);
    ASSERT_EQ(img.height, 256);
    EXPECT_EQ(img.channels, c.channels);
    // The texture fits the output, centred: black bands above and below, and
    // only the display's channel mask selects the channel (green as grey).
    const uint8_t *top = img.at(128, 0);
    // 640 x 400 scaled to 256 wide is 0.4, giving 160 rows placed at 48 to 207; row 0 is a black
    // band, and the middle row shows green 60 as grey with alpha 255 rather than the texture's 7.
    const uint8_t *mid = img.at(128, 128);
    EXPECT_EQ(std::vector<int>(top, top + 4), std::vector<int>({0, 0, 0, 255}));
    EXPECT_EQ(std::vector<int>(mid, mid + 4), std::vector<int>({60, 60, 60, 255}));
    // Output 1 at the texture's size comes first, then output 2 at 256 x 256.
    EXPECT_TRUE(outputsFollowTheWindow(s.trace("CreateOutput"),
                                       {"CreateOutput system=win32 size=640x400 type=1 -> output 1",
                                        "CreateOutput system=win32 size=256x256 type=1 -> output 2"}));
    auto displays = s.trace("Output 2 SetTextureDisplay");
    ASSERT_EQ(displays.size(), 1u);
    // channelExtract 1 reaches the display only as the mask -G--.
    EXPECT_NE(displays[0].find("scale=-1 channels=-G-- "), std::string::npos) << displays[0];
    EXPECT_NE(displays[0].find("sub=0/0/4294967295 "), std::string::npos) << displays[0];
    EXPECT_TRUE(traceHas(s, "Output 2 Shutdown"));
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] Full-size GPU readback empty, trying thumbnail-style fallback\n"));
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] Thumbnail GPU readback -> "));
  }
}

// In every case the GPU path yields no usable pixels, so exactly one SaveTexture must supply the
// full-colour test pixels.
TEST(TexturePreview, AFailedGpuRenderFallsBackToSaving) {
  const auto px = testPixels(5, 4);
  struct Case {
    const char *name;
    json extra;
    json outputs;
    // Count of CreateOutput lines that report an output; for example, a failing win32 create
    // leaves 0.
    int outputsMade;
  } cases[] = {
      {"readback one byte short", {{"thumbnail", "bytes:59"}}, json::object(), 1},
      {"short full readback, no further fallback", {{"thumbnail", "empty"}, {"readback", "bytes:59"}}, json::object(), 1},
      // clang-format off
      {"temporary readback too short", {{"thumbnail", "empty"}, {"readback", {{"*", "empty"}, {"256x256", "bytes:150000"}}}},
       json::object(), 2},
      {"temporary readback empty", {{"thumbnail", "empty"}, {"readback", "empty"}}, json::object(), 2},
      {"no temporary output", {{"thumbnail", "empty"}, {"readback", "empty"}},
       {{"createFail", {{{"size", "256x256"}}}}}, 1},
      // clang-format on
      {"no output at all", json::object(), {{"createFail", {{{"system", "win32"}}}}}, 0},
  };
  auto sessions = startEach(cases, [&](const Case &c) {
    json extra = c.extra;
    extra["creationFlags"] = kColorTarget;
    // The outputs member lets a case make output creation fail for a given size or system.
    return imagingCapture(json::array({testTexture(500, 5, 4, extra)}), {{"outputs", c.outputs}});
  });
  for (size_t caseIndex = 0; caseIndex < std::size(cases); caseIndex++) {
    const Case &c = cases[caseIndex];
    Session &s = *sessions[caseIndex];
    SCOPED_TRACE(c.name);
    json reply = s.request("getTexturePreview", {{"resourceId", 500}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_TRUE(samePixels(decodeReplyPng(reply), 5, 4, opaque(px)));
    EXPECT_EQ(s.trace("SaveTexture").size(), 1u);
    int made = 0;
    // Only lines with "-> output " count, so a traced create that failed adds nothing.
    for (const std::string &line : s.trace("CreateOutput")) made += line.find("-> output ") != std::string::npos;
    EXPECT_EQ(made, c.outputsMade);
    // Each case must log this fallback line once the GPU render fails.
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] GPU render failed, falling back to SaveTexture\n"));
  }
}
