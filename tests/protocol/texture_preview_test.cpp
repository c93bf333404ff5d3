// getTexturePreview as a whole: its parameters, the failures of each of its
// three ways to pixels (software ASTC decoding, the library's rendering, the
// library's saving into a temporary file), the events it moves the replay to,
// and large images streamed while they are encoded. Each way has a file of its
// own: texture_preview_astc_test.cpp, texture_preview_gpu_test.cpp,
// texture_preview_save_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "texture_preview_support.h"

using namespace tavrix_test;
namespace fs = std::filesystem;

TEST(TexturePreview, NeedsAReplayAndTypedParameters) {
  {
    ServiceClient svc;
    EXPECT_EQ(svc.request("getTexturePreview", json::array())["error"],
              json({{"code", -1}, {"message", "No replay active"}}));
  }
  Session s(imagingCapture(json::array({testTexture(100, 4, 4)})));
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
       json::array({testTexture(800, 4, 4, {{"save", {{"code", 5}}}, {"thumbnail", "empty"}, {"readback", "empty"}})}), 800, -3,
       "SaveTexture failed: error code 5; GPU fallback also failed", "[tavrix] Thumbnail GPU readback -> 0 bytes\n", 2},
      {"a zero-sized render target", json::array({testTexture(801, 4, 4, {{"width", 0}, {"creationFlags", kColorTarget}, {"save", {{"code", 9}, {"message", ""}}}})}),
       801, -3, "SaveTexture failed: ; GPU fallback also failed", "[tavrix] SaveTexture failed () \xE2\x80\x94 falling back", 0},
      {"saved without a file", json::array({testTexture(802, 4, 4, {{"save", "no-file"}})}), 802, -5, "Texture data is empty",
       "[tavrix] SaveTexture: 4x4", 0},
      {"saved an empty file", json::array({testTexture(803, 4, 4, {{"save", "empty-file"}})}), 803, -5, "Texture data is empty",
       "[tavrix] SaveTexture: 4x4", 0},
      // A library that misses a short write: the file read back is no whole PNG.
      {"saved all but the last byte", json::array({testTexture(804, 4, 4, {{"save", {{"cutTo", -1}}}})}), 804, -5,
       "Texture data is empty", "bytes that are not a whole PNG\n", 0},
      {"saved the signature and header only", json::array({testTexture(805, 4, 4, {{"save", {{"cutTo", 33}}}})}), 805, -5,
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

TEST(TexturePreview, SelectsTheLastEventOrTheRequestedOne) {
  json nested = {{{"eventId", 2}, {"flags", 0x40}, {"children", {{{"eventId", 17}, {"flags", 2}}}}}, {{"eventId", 9}, {"flags", 2}}};
  Session s(imagingCapture(json::array({testTexture(100, 4, 4)}), {{"actions", nested}}));
  s.request("getTexturePreview", {{"resourceId", 100}});
  EXPECT_EQ(s.trace("SetFrameEvent"), std::vector<std::string>{"SetFrameEvent 17 force=1"});
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] Setting frame event to 17 for texture preview\n"));
  s.request("getTexturePreview", {{"resourceId", 100}, {"eventId", 17}});
  s.request("getTexturePreview", {{"resourceId", 100}, {"eventId", 2}});
  EXPECT_EQ(s.trace("SetFrameEvent"), std::vector<std::string>({"SetFrameEvent 17 force=1", "SetFrameEvent 2 force=1"}));
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] getTexturePreview: resourceId=100 mip=0 eventId=2 channel=-1\n"));
}

TEST(TexturePreview, AFrameWithoutEventsStaysWhereItIs) {
  Session s(imagingCapture(json::array({testTexture(100, 4, 4, {{"creationFlags", kColorTarget}})}), {{"actions", json::array()}}));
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
