// getTexturePreview: its three ways to pixels (software ASTC decoding, the
// library's rendering, the library's saving into a temporary file), their
// fallbacks and errors, and the events it moves the replay to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "image_support.h"
#include "service_client.h"

using namespace tavrix_test;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kColorTarget = 0x2;
constexpr uint32_t kDepthTarget = 0x4;
constexpr uint32_t kSwapBuffer = 0x10;

// A texture of test pixels, w x h, with more members.
json testTexture(uint64_t id, int w, int h, json extra = json::object()) {
  extra["pixels"] = pixelsOf(testPixels(w, h));
  return texture(id, w, h, std::move(extra));
}

json astcFormat(int compType = 2) { return {{"type", 11}, {"compType", compType}, {"compCount", 4}}; }

std::vector<std::string> entriesOf(const fs::path &dir) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

bool traceHas(const Session &s, const std::string &prefix) { return !s.trace(prefix).empty(); }

}  // namespace

TEST(TexturePreview, NeedsAReplayAndTypedParameters) {
  {
    ServiceClient svc;
    EXPECT_EQ(svc.request("getTexturePreview", json::array())["error"],
              json({{"code", -1}, {"message", "No replay active"}}));
  }
  Session s(imagingCapture({testTexture(100, 4, 4)}));
  struct Case {
    json params;
    std::string message;
  } cases[] = {
      {json::array(), "Exception: [json.exception.type_error.306] cannot use value() with array"},
      {{{"resourceId", 100}, {"mip", "0"}}, "Exception: [json.exception.type_error.302] type must be number, but is string"},
      {{{"resourceId", 100}, {"eventId", nullptr}}, "Exception: [json.exception.type_error.302] type must be number, but is null"},
      {{{"resourceId", 100}, {"channelExtract", true}}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params.dump());
    json reply = s.request("getTexturePreview", c.params);
    if (c.message.empty()) {
      EXPECT_TRUE(reply.contains("result")) << reply.dump();  // a boolean reads as a number
    } else {
      EXPECT_EQ(reply["error"], json({{"code", -999}, {"message", c.message}}));
    }
  }
  // A resource id is read leniently, as a number or a decimal string.
  EXPECT_TRUE(s.request("getTexturePreview", {{"resourceId", "100"}}).contains("result"));
}

TEST(TexturePreview, SavesThroughTheLibraryIntoAPrivateTemporaryDirectory) {
  json tex = testTexture(100, 6, 5, {{"mips", 3}});
  Session s(imagingCapture({tex}, {{"resources", {{{"id", 100}, {"name", "Albedo"}}}}}));
  json reply = s.request("getTexturePreview", {{"resourceId", 100}, {"channelExtract", -1}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  const json &r = reply["result"];
  EXPECT_EQ(r["format"], "png");
  EXPECT_EQ(r["width"], 6);
  EXPECT_EQ(r["height"], 5);
  EXPECT_EQ(r["texFormat"], "RGBA8_UNORM");
  EXPECT_EQ(r["compCount"], 4);
  EXPECT_EQ(r["size"], base64Decode(r["base64"]).size());
  Image img = decodeReplyPng(reply);
  EXPECT_EQ(img.channels, 3);  // alpha discarded by the library
  EXPECT_TRUE(samePixels(img, 6, 5, opaque(testPixels(6, 5))));

  // The file went through a private directory, and is gone. On Linux it is the
  // one directory under TMPDIR, mode 0700 (the Windows build's access list is
  // checked in Windows.PrivateTemporaryDirectoryIsGoneAfterCtrlC).
  const std::string path = savedTexturePath(s.lib);
  const fs::path saved = localPathOf(path);
  EXPECT_EQ(saved.filename(), "rdctex_100.png");
  const fs::path priv = saved.parent_path();
  EXPECT_EQ(priv.filename().string().rfind("tavrix-", 0), 0u) << priv;
  ASSERT_TRUE(fs::is_directory(priv)) << priv;
  EXPECT_TRUE(entriesOf(priv).empty());
  if (!serviceIsWindowsBuild()) {
    EXPECT_EQ(entriesOf(s.tmp), std::vector<std::string>{priv.filename().string()});
    struct stat st {};
    ASSERT_EQ(stat(priv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // The library was asked for the whole texture, into that file.
  const std::string asked =
      "SaveTexture resource=100 typeCast=0 destType=1 mip=0 black=0 white=1 mapToArray=0 sampleIndex=4294967295 "
      "slice=0 grid=0 gridWidth=1 cruciform=0 channel=-1 alpha=0 alphaCol=0,0,0,0 jpegQuality=90 path=";
  const std::vector<std::string> saves = s.trace("SaveTexture");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].rfind(asked, 0), 0u) << saves[0];
  EXPECT_TRUE(saves[0].ends_with(" -> 0")) << saves[0];
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] getTexturePreview: resourceId=100 mip=0 eventId=0 channel=-1\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] getTexturePreview resolved: currentEvent=12 resource=100 name=Albedo "
                               "size=6x5 samples=1 compCount=4 fmt=RGBA8_UNORM swapbuffer=0\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] SaveTexture: 6x5 fmt=RGBA8_UNORM -> " + path + "\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] Texture ready: " + std::to_string(r["size"].get<size_t>()) +
                               " bytes PNG, 6x5, fmt=RGBA8_UNORM, astcFallback=0\n"));
  EXPECT_TRUE(s.trace("CreateOutput").empty());

  // The requested channel reaches the library; another mip is that level's size.
  Image green = decodeReplyPng(s.request("getTexturePreview", {{"resourceId", 100}, {"channelExtract", 1}}));
  EXPECT_TRUE(samePixels(green, 6, 5, grey(testPixels(6, 5), 1)));
  json mip2 = s.request("getTexturePreview", {{"resourceId", 100}, {"mip", 2}});
  EXPECT_EQ(mip2["result"]["width"], 6);
  Image small = decodeReplyPng(mip2);
  EXPECT_EQ(small.width, 1);
  EXPECT_EQ(small.height, 1);

  // The directory is made once and removed at exit.
  EXPECT_EQ(localPathOf(savedTexturePath(s.lib)).parent_path(), priv);
  if (!serviceIsWindowsBuild()) {
    EXPECT_EQ(entriesOf(s.tmp).size(), 1u);
  }
  s.request("shutdown");
  EXPECT_EQ(s.svc.waitExit(), 0);
  EXPECT_FALSE(fs::exists(priv)) << priv;
  if (!serviceIsWindowsBuild()) {
    EXPECT_TRUE(entriesOf(s.tmp).empty());
  }
}

TEST(TexturePreview, RendersTargetsOnTheGpuFromAThumbnail) {
  const auto px = testPixels(5, 4);
  struct Case {
    const char *name;
    json extra;
    int channel;
    std::vector<uint8_t> expected;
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
  auto sessions = startEach(cases, [&](const Case &c) {
    return imagingCapture({testTexture(200, 5, 4, c.extra)});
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
    EXPECT_EQ(thumbs[0].find("Output 1 " + c.thumbnailCall), 0u) << thumbs[0];
    EXPECT_TRUE(s.trace("Output 1 SetTextureDisplay").empty());
    EXPECT_TRUE(s.trace("SaveTexture").empty());
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] DrawThumbnail: event=12 resource=200 5x4 -> "));
  }
}

TEST(TexturePreview, ReadsBackATextureDisplayWhenThereIsNoThumbnail) {
  const auto px = testPixels(5, 4);
  struct Case {
    const char *name;
    json extra;
    int channel;
    std::vector<uint8_t> expected;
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
    extra["thumbnail"] = "empty";
    return imagingCapture({testTexture(300, 5, 4, extra)});
  });
  for (size_t caseIndex = 0; caseIndex < std::size(cases); caseIndex++) {
    const Case &c = cases[caseIndex];
    Session &s = *sessions[caseIndex];
    SCOPED_TRACE(c.name);
    json reply = s.request("getTexturePreview", {{"resourceId", "300"}, {"channelExtract", c.channel}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_TRUE(samePixels(decodeReplyPng(reply), 5, 4, c.expected));
    auto displays = s.trace("Output 1 SetTextureDisplay");
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0], "Output 1 SetTextureDisplay resource=300 typeCast=0 range=0,1 scale=-1 channels=" + c.channels +
                               " flipY=0 hdrMultiplier=-1 decodeYUV=0 linearDisplayAsGamma=1 customShader=0 "
                               "sub=0/0/0 rawOutput=0 offset=0,0 background=0,0,0,0 overlay=0");
    EXPECT_TRUE(traceHas(s, "Output 1 Display"));
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] ReadbackOutputTexture: event=12 resource=300 5x4 -> "));
  }
}

TEST(TexturePreview, FallsBackToATemporaryOutputOf256By256) {
  struct Case {
    const char *name;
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
    return imagingCapture({texture(400, 640, 400, extra)});
  });
  for (size_t caseIndex = 0; caseIndex < std::size(cases); caseIndex++) {
    const Case &c = cases[caseIndex];
    Session &s = *sessions[caseIndex];
    SCOPED_TRACE(c.name);
    json reply = s.request("getTexturePreview", {{"resourceId", 400}, {"channelExtract", 1}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_EQ(reply["result"]["width"], 640);
    Image img = decodeReplyPng(reply);
    ASSERT_EQ(img.width, 256);
    ASSERT_EQ(img.height, 256);
    EXPECT_EQ(img.channels, c.channels);
    // The texture fits the output, centred: black bands above and below, and
    // only the display's channel mask selects the channel (green as grey).
    const uint8_t *top = img.at(128, 0);
    const uint8_t *mid = img.at(128, 128);
    EXPECT_EQ(std::vector<int>(top, top + 4), std::vector<int>({0, 0, 0, 255}));
    EXPECT_EQ(std::vector<int>(mid, mid + 4), std::vector<int>({60, 60, 60, 255}));
    EXPECT_TRUE(outputsFollowTheWindow(s.trace("CreateOutput"),
                                       {"CreateOutput system=win32 size=640x400 type=1 -> output 1",
                                        "CreateOutput system=win32 size=256x256 type=1 -> output 2"}));
    auto displays = s.trace("Output 2 SetTextureDisplay");
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_NE(displays[0].find("scale=-1 channels=-G-- "), std::string::npos) << displays[0];
    EXPECT_NE(displays[0].find("sub=0/0/4294967295 "), std::string::npos) << displays[0];
    EXPECT_TRUE(traceHas(s, "Output 2 Shutdown"));
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] Full-size GPU readback empty, trying thumbnail-style fallback\n"));
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] Thumbnail GPU readback -> "));
  }
}

TEST(TexturePreview, AFailedGpuRenderFallsBackToSaving) {
  const auto px = testPixels(5, 4);
  struct Case {
    const char *name;
    json extra;
    json outputs;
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
    return imagingCapture({testTexture(500, 5, 4, extra)}, {{"outputs", c.outputs}});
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
    for (const std::string &line : s.trace("CreateOutput")) made += line.find("-> output ") != std::string::npos;
    EXPECT_EQ(made, c.outputsMade);
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] GPU render failed, falling back to SaveTexture\n"));
  }
}

TEST(TexturePreview, DecodesAstcInSoftware) {
  // Without a decoder (the Windows build) an ASTC texture takes the paths of
  // any other: here the library saves its pixels.
  const bool decoder = !serviceIsWindowsBuild();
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
  auto sessions = startEach(cases, [&](const Case &c) {
    json tex = texture(600, 6, 6, {{"format", astcFormat(c.compType)}, {"astc", c.astc}, {"pixels", pixelsOf(px)}});
    return imagingCapture({tex});
  });
  for (size_t caseIndex = 0; caseIndex < std::size(cases); caseIndex++) {
    const Case &c = cases[caseIndex];
    Session &s = *sessions[caseIndex];
    SCOPED_TRACE(c.name);
    json reply = s.request("getTexturePreview", {{"resourceId", 600}, {"channelExtract", c.channel}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_EQ(reply["result"]["texFormat"], c.compType == 9 ? "ASTC_SRGB" : "ASTC_UNORM");
    const int shown = c.channel == 7 ? -1 : c.channel;
    if (!decoder) {
      EXPECT_TRUE(samePixels(decodeReplyPng(reply), 6, 6, shown < 0 ? opaque(px) : grey(px, shown)));
      EXPECT_TRUE(s.trace("GetTextureData").empty());
      EXPECT_EQ(s.trace("SaveTexture").size(), 1u);
      EXPECT_TRUE(s.svc.waitStderr(", fmt=" + reply["result"]["texFormat"].get<std::string>() + ", astcFallback=0\n"));
      EXPECT_EQ(s.svc.stderrText().find("[tavrix] ASTC"), std::string::npos) << s.svc.stderrText();
      continue;
    }
    EXPECT_TRUE(samePixels(decodeReplyPng(reply), 6, 6, expectedImage(c.blocks, shown)));
    EXPECT_EQ(s.trace("GetTextureData"), std::vector<std::string>{"GetTextureData resource=600 sub=0/0/0 -> 64"});
    EXPECT_TRUE(s.trace("SaveTexture").empty());
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] ASTC texture detected, using native software decompression\n"));
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] ASTC decoded: 6x6 block=4x4 srgb=" + std::to_string(c.srgb) + "\n"));
    EXPECT_TRUE(s.svc.waitStderr(", fmt=" + reply["result"]["texFormat"].get<std::string>() + ", astcFallback=1\n"));
  }
}

TEST(TexturePreview, DeducesTheAstcFootprintFromTheDataSize) {
  struct Case {
    int w, h;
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
    for (auto it = c.texData.begin(); it != c.texData.end(); ++it) tex[it.key()] = it.value();
    return imagingCapture({tex});
  });
  for (size_t caseIndex = 0; caseIndex < std::size(cases); caseIndex++) {
    const Case &c = cases[caseIndex];
    Session &s = *sessions[caseIndex];
    SCOPED_TRACE(c.line);
    json reply = s.request("getTexturePreview", {{"resourceId", 700}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    const bool decoded = decoder && c.decoded;
    if (decoder) {
      EXPECT_TRUE(s.svc.waitStderr(c.line)) << s.svc.stderrText();
    } else {
      EXPECT_TRUE(s.svc.waitStderr("[tavrix] Texture ready: ")) << s.svc.stderrText();
      EXPECT_EQ(s.svc.stderrText().find("[tavrix] ASTC"), std::string::npos) << s.svc.stderrText();
      EXPECT_EQ(s.svc.stderrText().find("[tavrix] GetTextureData"), std::string::npos) << s.svc.stderrText();
      EXPECT_TRUE(s.trace("GetTextureData").empty());
    }
    EXPECT_EQ(s.trace("SaveTexture").size(), decoded ? 0u : 1u);
    Image img = decodeReplyPng(reply);
    EXPECT_EQ(img.width, c.w);
    if (!decoded) {  // the library's pixels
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
  Session s(imagingCapture({tex}));
  json reply = s.request("getTexturePreview", {{"resourceId", 710}, {"mip", 1}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  EXPECT_EQ(reply["result"]["width"], 16);
  if (serviceIsWindowsBuild()) {
    std::vector<uint8_t> drawn;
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
  for (int i = 0; i < 8 * 6; i++) expected.insert(expected.end(), {40, 50, 60, 255});
  EXPECT_TRUE(samePixels(decodeReplyPng(reply), 8, 6, expected));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] ASTC decoded: 8x6 block=4x4 srgb=0\n"));
  EXPECT_EQ(s.trace("GetTextureData"), std::vector<std::string>{"GetTextureData resource=710 sub=1/0/0 -> 64"});
}

TEST(TexturePreview, AnswersTheFailuresOfEveryPath) {
  struct Case {
    const char *name;
    json textures;
    uint64_t id;
    int code;
    std::string message;
    std::string line;
    size_t outputs;
  } cases[] = {
      {"not listed: the library refuses and the GPU needs a size", json::array(), 999, -3,
       "SaveTexture failed: Unknown texture 999; GPU fallback also failed",
       "[tavrix] SaveTexture failed (Unknown texture 999) \xE2\x80\x94 falling back to GPU render path\n", 0},
      // clang-format off
      {"failing save without a message and no GPU pixels",
       {testTexture(800, 4, 4, {{"save", {{"code", 5}}}, {"thumbnail", "empty"}, {"readback", "empty"}})}, 800, -3,
       "SaveTexture failed: error code 5; GPU fallback also failed", "[tavrix] Thumbnail GPU readback -> 0 bytes\n", 2},
      {"a zero-sized render target", {testTexture(801, 4, 4, {{"width", 0}, {"creationFlags", kColorTarget}, {"save", {{"code", 9}, {"message", ""}}}})},
       801, -3, "SaveTexture failed: ; GPU fallback also failed", "[tavrix] SaveTexture failed () \xE2\x80\x94 falling back", 0},
      {"saved without a file", {testTexture(802, 4, 4, {{"save", "no-file"}})}, 802, -5, "Texture data is empty",
       "[tavrix] SaveTexture: 4x4", 0},
      {"saved an empty file", {testTexture(803, 4, 4, {{"save", "empty-file"}})}, 803, -5, "Texture data is empty",
       "[tavrix] SaveTexture: 4x4", 0},
      // A library that misses a short write: the file read back is no whole PNG.
      {"saved all but the last byte", {testTexture(804, 4, 4, {{"save", {{"cutTo", -1}}}})}, 804, -5,
       "Texture data is empty", "bytes that are not a whole PNG\n", 0},
      {"saved the signature and header only", {testTexture(805, 4, 4, {{"save", {{"cutTo", 33}}}})}, 805, -5,
       "Texture data is empty", "[tavrix] SaveTexture wrote 33 bytes that are not a whole PNG\n", 0},
      // clang-format on
  };
  auto sessions = startEach(cases, [&](const Case &c) {
    return imagingCapture(c.textures);
  });
  for (size_t caseIndex = 0; caseIndex < std::size(cases); caseIndex++) {
    const Case &c = cases[caseIndex];
    Session &s = *sessions[caseIndex];
    SCOPED_TRACE(c.name);
    json reply = s.request("getTexturePreview", {{"resourceId", c.id}});
    EXPECT_EQ(reply["error"], json({{"code", c.code}, {"message", c.message}}));
    EXPECT_TRUE(s.svc.waitStderr(c.line)) << s.svc.stderrText();
    EXPECT_EQ(s.trace("CreateOutput").size(), c.outputs);  // a zero size is refused before any output
    // The temporary file never stays behind (TMPDIR places it on Linux only).
    if (!serviceIsWindowsBuild()) {
      for (const auto &dir : fs::directory_iterator(s.tmp)) EXPECT_TRUE(fs::is_empty(dir.path()));
    }
  }
}

TEST(TexturePreview, RendersOnTheGpuWhenSavingFails) {
  const auto px = testPixels(5, 4);
  // clang-format off
  Session s(imagingCapture({testTexture(900, 5, 4, {{"save", {{"code", 7}, {"message", "disk full"}}}}),
                                  testTexture(901, 5, 4, {{"creationFlags", kColorTarget}, {"thumbnail", "bytes:10"},
                                                          {"save", {{"code", 7}, {"message", "disk full"}}}})}));
  // clang-format on
  json reply = s.request("getTexturePreview", {{"resourceId", 900}, {"channelExtract", 2}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  EXPECT_TRUE(samePixels(decodeReplyPng(reply), 5, 4, grey(px, 2)));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] SaveTexture failed (disk full) \xE2\x80\x94 falling back to GPU render path\n"));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] renderTextureGPU: event=12 resource=900 mip=0 size=5x4 samples=1 depth=0 channel=2\n"));

  // A render target whose GPU render fails is drawn twice: before and after saving.
  json twice = s.request("getTexturePreview", {{"resourceId", 901}});
  EXPECT_EQ(twice["error"]["code"], -3);
  EXPECT_EQ(s.trace("Output 1 DrawThumbnail 5x4 resource=901").size(), 2u);
}

namespace {

// What starts the service with a tmpfs of 1 MiB mounted on dir, in a mount
// namespace of its own (as root, or in a user namespace of its own too), and
// first filled to the last byte when full; empty when this machine allows
// neither (the reason in whyNot).
std::vector<std::string> smallTmpfsPrefix(const fs::path &dir, bool full, std::string &whyNot) {
  const std::vector<std::string> unshare = {"unshare", geteuid() == 0 ? "-m" : "-rm"};
  std::vector<std::string> probe = {"timeout", "60"};
  probe.insert(probe.end(), unshare.begin(), unshare.end());
  probe.insert(probe.end(), {"mount", "-t", "tmpfs", "-o", "size=1m", "tavrix-test", dir.string()});
  TempDir probeDir;  // not dir: its entries are looked at
  std::optional<int> status;
  {
    ChildProcess child({.command = probe, .stderrFile = (probeDir / "stderr").string()});
    // timeout ends it within its own bound.
    status = child.waitExit(std::chrono::seconds(90));
  }
  if (status != 0) {
    std::string command;
    for (const std::string &word : probe) command += (command.empty() ? "" : " ") + word;
    whyNot = "needs a mount namespace (root, or an unprivileged user namespace) for a small tmpfs: `" + command +
             "` failed: " + readFile(probeDir / "stderr");
    return {};
  }
  std::vector<std::string> prefix = unshare;
  // cat stops at the end of the space; its complaint about that is closed off.
  prefix.insert(prefix.end(), {"sh", "-c",
                               "mount -t tmpfs -o size=1m tavrix-test \"$1\" || exit 97; "
                               "if [ \"$2\" = full ]; then cat /dev/zero >\"$1/fill\" 2>&-; fi; shift 2; exec \"$@\"",
                               "sh", dir.string(), full ? "full" : "empty"});
  return prefix;
}

}  // namespace

// Saving into a temporary folder that fills up: the library reports the write
// it could not finish, and the preview is drawn instead; what it left is gone
// before the next save, which then fits. A folder full from the start draws
// every preview.
TEST(TexturePreview, ATemporaryFolderThatFillsUpStillGivesWholePngs) {
  if (serviceIsWindowsBuild()) GTEST_SKIP() << kTmpdirIsLinuxOnly;
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "empty");
    TempDir mountPoint;
    std::string whyNot;
    std::vector<std::string> prefix = smallTmpfsPrefix(mountPoint.path(), full, whyNot);
    if (prefix.empty()) GTEST_SKIP() << whyNot;
    // 1024 x 1024 of noise is a PNG of about 3 MiB; 16 x 16 of test pixels fits.
    json large = texture(300, 1024, 1024, {{"pixels", {{"pattern", "noise"}}}});
    json small = testTexture(301, 16, 16);
    Session s(imagingCapture({large, small}), {.tmpdir = mountPoint.str(), .prefix = prefix});
    for (uint64_t id : {300, 301, 300}) {
      SCOPED_TRACE(id);
      s.clearTrace();
      json reply = s.request("getTexturePreview", {{"resourceId", id}});
      ASSERT_TRUE(reply.contains("result")) << reply.dump().substr(0, 300);
      const int size = id == 300 ? 1024 : 16;
      Image img = decodeReplyPng(reply);
      EXPECT_EQ(img.width, size);
      EXPECT_EQ(img.height, size);
      if (id == 301) {
        EXPECT_TRUE(samePixels(img, 16, 16, opaque(testPixels(16, 16))));
      }
      const std::vector<std::string> saves = s.trace("SaveTexture");
      ASSERT_EQ(saves.size(), 1u);
      const bool fits = id == 301 && !full;
      EXPECT_TRUE(saves[0].ends_with(fits ? " -> 0" : " -> 1")) << saves[0];
      size_t drawn = 0;  // on whichever output the size needs
      for (const std::string &line : s.trace("Output ")) drawn += line.find(" DrawThumbnail ") != std::string::npos;
      EXPECT_EQ(drawn, fits ? 0u : 1u);
      if (!fits) {
        const std::string path = savedTexturePath(s.lib);
        EXPECT_TRUE(s.svc.waitStderr("[tavrix] SaveTexture failed (Couldn't write png file " + path +
                                     ") \xE2\x80\x94 falling back to GPU render path\n"));
      }
    }
    EXPECT_EQ(s.svc.stderrText().find("not a whole PNG"), std::string::npos);
  }
}

TEST(TexturePreview, AnUnusableTemporaryDirectoryIsAnException) {
  if (serviceIsWindowsBuild()) GTEST_SKIP() << kTmpdirIsLinuxOnly;
  TempDir other;
  other.write("not-a-dir", "x");
  Session s(imagingCapture({testTexture(100, 4, 4)}), {.tmpdir = (other.path() / "not-a-dir").string()});
  json reply = s.request("getTexturePreview", {{"resourceId", 100}});
  EXPECT_EQ(reply["error"]["code"], -999);
  EXPECT_EQ(reply["error"]["message"].get<std::string>().rfind("Exception: filesystem error: ", 0), 0u) << reply.dump();
}

TEST(TexturePreview, ATemporaryFileThatCannotBeDeletedIsAnException) {
  Session s(imagingCapture({testTexture(100, 4, 4, {{"save", "directory"}})}));
  json reply = s.request("getTexturePreview", {{"resourceId", 100}});
  // The message names the file, not the private directory it was in; the
  // reason is the system's own (Windows refuses to delete a folder as a file).
  const std::string reason = serviceIsWindowsBuild() ? "Access denied" : "Directory not empty";
  EXPECT_EQ(reply["error"],
            json({{"code", -999}, {"message", "Exception: filesystem error: cannot remove: " + reason + " [rdctex_100.png]"}}));
  // What the library left there went with it.
  const fs::path priv = localPathOf(savedTexturePath(s.lib)).parent_path();
  ASSERT_TRUE(fs::is_directory(priv)) << priv;
  EXPECT_TRUE(entriesOf(priv).empty());
  if (!serviceIsWindowsBuild()) {
    EXPECT_EQ(entriesOf(s.tmp), std::vector<std::string>{priv.filename().string()});
  }
  s.request("shutdown");
  EXPECT_EQ(s.svc.waitExit(), 0);
  EXPECT_FALSE(fs::exists(priv)) << priv;
  if (!serviceIsWindowsBuild()) {
    EXPECT_TRUE(fs::is_empty(s.tmp));
  }
}

TEST(TexturePreview, SavesIntoANewDirectoryWhenItsOwnWasSwapped) {
  if (serviceIsWindowsBuild())
    GTEST_SKIP() << "Linux only: swaps the private directory found through TMPDIR (which wine does not hand to "
                    "GetTempPathW) for POSIX links and modes, which the Windows build sees only through wine's "
                    "emulation of reparse points and access lists";
  // What another user who may write in the temporary directory could put in
  // the place of the service's directory, or do to it.
  // clang-format off
  enum Swap { kLinkToOwnFolder, kOwnFolder, kModeOpened };
  // clang-format on
  const Swap swaps[] = {kLinkToOwnFolder, kOwnFolder, kModeOpened};
  auto sessions = startEach(swaps, [](Swap) { return imagingCapture({testTexture(100, 4, 4)}); });
  for (size_t i = 0; i < std::size(swaps); i++) {
    const Swap swap = swaps[i];
    SCOPED_TRACE(swap);
    Session &s = *sessions[i];
    ASSERT_TRUE(s.request("getTexturePreview", {{"resourceId", 100}}).contains("result"));
    ASSERT_EQ(entriesOf(s.tmp).size(), 1u);
    const fs::path made = s.tmp / entriesOf(s.tmp)[0];
    TempDir theirs;
    theirs.write("rdctex_100.png", "theirs");
    const fs::path moved = s.tmp / "moved-away";
    switch (swap) {
      case kLinkToOwnFolder:
        fs::rename(made, moved);
        fs::create_directory_symlink(theirs.path(), made);
        break;
      case kOwnFolder:
        fs::rename(made, moved);
        fs::create_directory(made);
        fs::permissions(made, fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(theirs / "rdctex_100.png", made / "rdctex_100.png");
        break;
      case kModeOpened:
        fs::permissions(made, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all,
                        fs::perm_options::replace);
        break;
    }
    s.clearTrace();
    json reply = s.request("getTexturePreview", {{"resourceId", 100}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_TRUE(samePixels(decodeReplyPng(reply), 4, 4, opaque(testPixels(4, 4))));
    // Saved into a directory of its own made for it, nothing through what took the old one's place.
    const std::vector<std::string> saves = s.trace("SaveTexture ");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].find("path=" + made.string() + "/"), std::string::npos) << saves[0];
    EXPECT_EQ(readFile(theirs / "rdctex_100.png"), "theirs");
    if (swap == kOwnFolder) {
      EXPECT_EQ(readFile(made / "rdctex_100.png"), "theirs");
    }
    fs::path fresh;
    for (const std::string &name : entriesOf(s.tmp))
      if (name.rfind("tavrix-", 0) == 0 && s.tmp / name != made) fresh = s.tmp / name;
    ASSERT_FALSE(fresh.empty());
    EXPECT_NE(saves[0].find("path=" + (fresh / "rdctex_100.png").string() + " -> 0"), std::string::npos) << saves[0];
    EXPECT_TRUE(entriesOf(fresh).empty());
    // The new one is removed at exit; what took the old one's place stays as it was.
    s.request("shutdown");
    EXPECT_EQ(s.svc.waitExit(), 0);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(fs::symlink_status(made)));
    EXPECT_EQ(readFile(theirs / "rdctex_100.png"), "theirs");
  }
}

TEST(TexturePreview, SelectsTheLastEventOrTheRequestedOne) {
  json nested = {{{"eventId", 2}, {"flags", 0x40}, {"children", {{{"eventId", 17}, {"flags", 2}}}}}, {{"eventId", 9}, {"flags", 2}}};
  Session s(imagingCapture({testTexture(100, 4, 4)}, {{"actions", nested}}));
  s.request("getTexturePreview", {{"resourceId", 100}});
  EXPECT_EQ(s.trace("SetFrameEvent"), std::vector<std::string>{"SetFrameEvent 17 force=1"});
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] Setting frame event to 17 for texture preview\n"));
  s.request("getTexturePreview", {{"resourceId", 100}, {"eventId", 17}});
  s.request("getTexturePreview", {{"resourceId", 100}, {"eventId", 2}});
  EXPECT_EQ(s.trace("SetFrameEvent"), std::vector<std::string>({"SetFrameEvent 17 force=1", "SetFrameEvent 2 force=1"}));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] getTexturePreview: resourceId=100 mip=0 eventId=2 channel=-1\n"));
}

TEST(TexturePreview, AFrameWithoutEventsStaysWhereItIs) {
  Session s(imagingCapture({testTexture(100, 4, 4, {{"creationFlags", kColorTarget}})}, {{"actions", json::array()}}));
  json reply = s.request("getTexturePreview", {{"resourceId", 100}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  EXPECT_TRUE(samePixels(decodeReplyPng(reply), 4, 4, opaque(testPixels(4, 4))));
  // No remembered event: the new output moves the replay nowhere either.
  EXPECT_TRUE(s.trace("SetFrameEvent").empty());
  EXPECT_EQ(s.trace("CreateOutput").size(), 1u);
  EXPECT_TRUE(s.svc.waitStderr("currentEvent=4294967295 resource=100"));
  EXPECT_EQ(s.svc.stderrText().find("Setting frame event"), std::string::npos);
}

// Images above the encoder's parallel threshold go out while their strips are
// encoded: the line is still the compact dump of its document, and the PNG
// (one IDAT chunk a strip) decodes to the texture's pixels.
TEST(TexturePreview, StreamsLargeImagesThatDecodeToTheirPixels) {
  constexpr int kW = 640, kH = 480;
  const std::vector<uint8_t> c1 = {10, 20, 30, 128}, c2 = {200, 100, 50, 255};
  std::vector<uint8_t> checker;
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const std::vector<uint8_t> &c = (x / 4 + y / 4) % 2 == 0 ? c1 : c2;
      checker.insert(checker.end(), {c[0], c[1], c[2], 255});
    }
  const auto px = testPixels(kW, kH);
  struct Case {
    uint64_t id;
    int channel;
    std::vector<uint8_t> expected;
    std::string ready;
  } cases[] = {
      {200, -1, opaque(px), "fmt=RGBA8_UNORM, astcFallback=0\n"},
      {201, 2, grey(px, 2), "fmt=RGBA8_UNORM, astcFallback=0\n"},
      // Without a decoder (the Windows build) the library saves the texture's pixels, the same checker.
      {202, -1, checker, serviceIsWindowsBuild() ? "fmt=ASTC_UNORM, astcFallback=0\n" : "fmt=ASTC_UNORM, astcFallback=1\n"},
  };
  Session s(imagingCapture({
      testTexture(200, kW, kH, {{"creationFlags", kColorTarget}}),
      testTexture(201, kW, kH, {{"creationFlags", kColorTarget}, {"thumbnail", "empty"}, {"readback", "rgba"}}),
      texture(202, kW, kH, {{"format", astcFormat()}, {"astc", {{"fill", "checker"}, {"color", c1}, {"color2", c2}}}, {"pixels", pixelsOf(checker)}}),
  }));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    s.svc.sendLine(json{{"id", 40}, {"method", "getTexturePreview"}, {"params", {{"resourceId", c.id}, {"channelExtract", c.channel}}}}.dump());
    std::optional<std::string> line = s.svc.nextRawLine();
    ASSERT_TRUE(line);
    const json reply = json::parse(*line);
    ASSERT_TRUE(reply.contains("result")) << line->substr(0, 300);
    EXPECT_EQ(*line, reply.dump());
    const json &r = reply["result"];
    EXPECT_EQ(r["width"], kW);
    EXPECT_EQ(r["height"], kH);
    const std::vector<uint8_t> png = base64Decode(r["base64"].get<std::string>());
    EXPECT_EQ(r["size"], png.size());
    EXPECT_TRUE(samePixels(decodeImage(png), kW, kH, c.expected));
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] Texture ready: " + std::to_string(png.size()) + " bytes PNG, 640x480, " +
                                 c.ready));
  }
}
