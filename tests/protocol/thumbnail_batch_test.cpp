// getTextureThumbBatch: every byte layout the library may draw a thumbnail in,
// the per-entry errors, the shapes of the request's list and the event used.
#include <gtest/gtest.h>

#include "image_support.h"
#include "service_client.h"

using namespace tavrix_test;

namespace {

// A 256 x 256 texture of test pixels drawn in the given thumbnail layout.
json thumbTexture(uint64_t id, const std::string &layout) {
  return texture(id, 256, 256, {{"pixels", pixelsOf(testPixels(256, 256))}, {"thumbnail", layout}});
}

// The RGB image made of the first 196608 bytes the library gave.
std::vector<uint8_t> rgbFrom(const std::vector<uint8_t> &bytes) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 3 <= 196608; i += 3) out.insert(out.end(), {bytes[i], bytes[i + 1], bytes[i + 2], 255});
  return out;
}

std::vector<uint8_t> rgbOf(const std::vector<uint8_t> &rgba) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), rgba.begin() + ptrdiff_t(i), rgba.begin() + ptrdiff_t(i) + 3);
  return out;
}

Image entryImage(const json &entry) { return decodeReplyPng(json{{"result", entry}}); }

}  // namespace

TEST(ThumbnailBatch, EncodesEveryLayoutTheLibraryDrawsInRequestOrder) {
  const std::vector<uint8_t> px = testPixels(256, 256);
  json textures = {thumbTexture(1, "rgb"), thumbTexture(2, "rgba"), thumbTexture(3, "bytes:230000"),
                   thumbTexture(4, "bytes:300000"), thumbTexture(5, "bytes:196607"), thumbTexture(6, "empty"),
                   texture(7, 0, 4), thumbTexture(8, "bytes:196608")};
  textures[0]["mips"] = 3;
  textures[1]["format"] = {{"type", 0}, {"compType", 2}, {"compCount", 3}, {"compByteWidth", 1}};
  json failing = imagingCapture(json::array({thumbTexture(1, "rgb")}), {{"outputs", {{"createFail", {{{"system", "headless"}}}}}}});
  auto sessions = Session::startAll({imagingCapture(textures), failing});
  Session &s = *sessions[0];

  json items = json::array();
  for (int i : {1, 2, 3, 4, 5, 6, 7, 99, 8, 1}) items.push_back({{"resourceId", std::to_string(i)}});
  items.push_back(json::object());
  json reply = s.request("getTextureThumbBatch", {{"eventId", 3}, {"textures", items}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump().substr(0, 400);
  const json &r = reply["result"];
  EXPECT_EQ(r["eventId"], 3);
  const json &e = r["results"];
  ASSERT_EQ(e.size(), 11u);
  for (size_t i : {0, 1, 2, 3, 8, 9}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i]["format"], "png");
    EXPECT_EQ(e[i]["width"], 256);
    EXPECT_EQ(e[i]["height"], 256);
    EXPECT_FALSE(e[i].contains("error"));
  }
  EXPECT_EQ(e[0]["texFormat"], "RGBA8_UNORM");
  EXPECT_EQ(e[0]["compCount"], 4);
  EXPECT_EQ(e[1]["texFormat"], "RGB8_UNORM");
  EXPECT_EQ(e[1]["compCount"], 3);
  // RGB as drawn; RGBA of exactly 256 x 256 x 4 bytes with opaque alpha; any
  // other length of at least 256 x 256 x 3 bytes as RGB from its first bytes.
  EXPECT_TRUE(samePixels(entryImage(e[0]), 256, 256, opaque(px)));
  Image rgba = entryImage(e[1]);
  EXPECT_EQ(rgba.channels, 4);
  EXPECT_TRUE(samePixels(rgba, 256, 256, opaque(px)));
  std::vector<uint8_t> rgbBytes = rgbOf(px);
  EXPECT_TRUE(samePixels(entryImage(e[2]), 256, 256, rgbFrom(rgbBytes)));
  EXPECT_TRUE(samePixels(entryImage(e[3]), 256, 256, rgbFrom(px)));  // RGBA bytes read as RGB
  EXPECT_TRUE(samePixels(entryImage(e[8]), 256, 256, opaque(px)));
  EXPECT_EQ(e[4], json({{"resourceId", "5"}, {"error", "thumbnail size mismatch"}}));
  EXPECT_EQ(e[5], json({{"resourceId", "6"}, {"error", "thumbnail draw empty"}}));
  EXPECT_EQ(e[6], json({{"resourceId", "7"}, {"error", "texture not found"}}));
  EXPECT_EQ(e[7], json({{"resourceId", "99"}, {"error", "texture not found"}}));
  EXPECT_EQ(e[9], e[0]);  // the same texture twice gives the same entry
  EXPECT_EQ(e[10], json({{"resourceId", "0"}, {"error", "texture not found"}}));

  // The library was asked in request order, on one headless 256 x 256 output.
  std::vector<std::string> draws = s.trace("Output 1 DrawThumbnail");
  ASSERT_EQ(draws.size(), 8u);
  EXPECT_EQ(draws[0], "Output 1 DrawThumbnail 256x256 resource=1 sub=0/0/0 typeCast=0 -> 196608");
  EXPECT_NE(draws[6].find("resource=8 "), std::string::npos);
  EXPECT_EQ(s.trace("CreateOutput"), std::vector<std::string>{"CreateOutput system=headless size=256x256 type=1 -> output 1"});

  // The mip reaches the library; the last event is the default; the output is kept.
  json mip = s.request("getTextureThumbBatch", {{"textures", {{{"resourceId", 1}, {"mip", 2}}}}});
  EXPECT_EQ(mip["result"]["eventId"], 12);
  EXPECT_EQ(s.trace("Output 2 DrawThumbnail").at(0), "Output 2 DrawThumbnail 256x256 resource=1 sub=2/0/0 typeCast=0 -> 196608");
  EXPECT_EQ(s.request("getTextureThumbBatch", {{"eventId", 12}, {"textures", {{{"resourceId", 1}}}}})["result"]["results"][0]["format"], "png");
  EXPECT_EQ(s.trace("CreateOutput").size(), 2u);

  EXPECT_EQ(sessions[1]->request("getTextureThumbBatch", {{"textures", {{{"resourceId", 1}}}}})["result"]["results"],
            json({{{"resourceId", "1"}, {"error", "thumbnail output unavailable"}}}));
}

TEST(ThumbnailBatch, ReadsTheListInEachShapeAndRefusesWhatIsNotAnItem) {
  json noEvents = imagingCapture(json::array({texture(1, 4, 4)}), {{"actions", json::array()}});
  auto sessions = Session::startAll({imagingCapture(json::array({texture(1, 4, 4)})), noEvents});
  Session &s = *sessions[0];
  {
    ServiceClient svc;
    EXPECT_EQ(svc.request("getTextureThumbBatch")["error"], json({{"code", -1}, {"message", "No replay active"}}));
  }
  EXPECT_EQ(s.request("getTextureThumbBatch")["result"], json({{"eventId", 12}, {"results", json::array()}}));
  EXPECT_EQ(s.request("getTextureThumbBatch", {{"textures", nullptr}, {"eventId", 3}})["result"],
            json({{"eventId", 3}, {"results", json::array()}}));
  json byKey = s.request("getTextureThumbBatch", {{"textures", {{"b", {{"resourceId", 5}}}, {"a", {{"resourceId", 1}}}}}});
  ASSERT_EQ(byKey["result"]["results"].size(), 2u);
  EXPECT_EQ(byKey["result"]["results"][0]["resourceId"], "1");  // member values in key order
  EXPECT_EQ(byKey["result"]["results"][1]["error"], "texture not found");
  struct Case {
    json params;
    std::string message;
  } cases[] = {
      {{{"textures", 5}}, "Exception: [json.exception.type_error.306] cannot use value() with number"},
      {{{"textures", {{{"resourceId", 1}}, "x"}}}, "Exception: [json.exception.type_error.306] cannot use value() with string"},
      {{{"textures", {{{"resourceId", 1}, {"mip", "1"}}}}}, "Exception: [json.exception.type_error.302] type must be number, but is string"},
      {{{"eventId", "3"}}, "Exception: [json.exception.type_error.302] type must be number, but is string"},
      {json::array(), "Exception: [json.exception.type_error.306] cannot use value() with array"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params.dump());
    EXPECT_EQ(s.request("getTextureThumbBatch", c.params)["error"], json({{"code", -999}, {"message", c.message}}));
  }
  // A frame without events moves the replay to event 0.
  EXPECT_EQ(sessions[1]->request("getTextureThumbBatch")["result"]["eventId"], 0);
  EXPECT_FALSE(sessions[1]->trace("SetFrameEvent 0 force=1").empty());
}
