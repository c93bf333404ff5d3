// getResources and getTextures.
#include <gtest/gtest.h>

#include "session.h"

using namespace tavrix_test;

// The expected list keeps a repeated id (100, under two names), an id above 2^53 sent as a string,
// an empty name, and the raw type 4294967295. The string passed as params still gets this full
// list.
TEST(Resources, ListsEveryEntryWithItsOwnNameAndRawType) {
  Session s("inspect/frame.capture");
  json expected = json::parse(R"J({"count":8,"resources":[
    {"resourceId":"100","name":"Albedo","type":4},
    {"resourceId":"101","name":"Swapchain Image","type":8},
    {"resourceId":"9007199254740993","name":"Sky","type":4},
    {"resourceId":"102","name":"","type":4},
    {"resourceId":"100","name":"Albedo (again)","type":4},
    {"resourceId":"300","name":"Vertices","type":5},
    {"resourceId":"301","name":"Indices","type":5},
    {"resourceId":"77","name":"Oddity","type":4294967295}]})J");
  EXPECT_EQ(s.result("getResources", "ignored"), expected);
}

TEST(Resources, EmptyCaptureListsNothing) {
  Session s(json{{"driver", "D3D12"}});
  // Both lists still carry a count of 0 and an empty array rather than leaving the keys out.
  EXPECT_EQ(s.result("getResources"), json({{"resources", json::array()}, {"count", 0}}));
  EXPECT_EQ(s.result("getTextures"), json({{"textures", json::array()}, {"count", 0}}));
  // Without a texture, no name is looked up.
  EXPECT_TRUE(s.lib.traceMatching("GetResources").size() == 1u);
}

TEST(Textures, DescribesEveryTexture) {
  Session s("inspect/frame.capture");
  json result = s.result("getTextures", json::array());
  ASSERT_EQ(result["count"], 6);
  ASSERT_EQ(result["textures"].size(), 6u);
  // The first texture is compared whole. Its byteSize is four bytes times the pixels of all nine
  // mips: 256²+128²+…+1² = 87381 pixels, and 87381 × 4 = 349524.
  EXPECT_EQ(result["textures"][0], json::parse(R"J({"resourceId":"100","name":"Albedo","format":"RGBA8_UNORM",
    "compCount":4,"textureType":"Texture2D","width":256,"height":256,"depth":1,"mips":9,"arraySize":1,
    "cubemap":false,"msaaSamples":1,"msaaQuality":0,"byteSize":349524,"usage":"ShaderRead",
    "isSwapBuffer":false,"isDepthTarget":false,"isColorTarget":false})J"));

  // These are the expectations for textures 1 to 5, in reply order. The first texture is already
  // checked whole above.
  struct Case {
    const char *id, *name, *format, *type, *usage;
    int samples, quality;
    bool cubemap, swap, depth, color;
  } cases[] = {
      {"101", "Swapchain Image", "RGBA8_SRGB", "Texture2DMS", "ShaderRead|ColorTarget|SwapBuffer", 4, 2, false, true,
       false, true},
      {"9007199254740993", "Sky", "BC7_SRGB", "TextureCube", "None", 1, 0, true, false, false, false},
      {"102", "", "D24S8", "Texture2D", "DepthTarget", 1, 0, false, false, true, false},
      {"555", "", "32_FLOAT", "Unknown", "None", 1, 0, false, false, false, false},
      {"556", "", "EAC_RG11_UNORM", "Texture3D", "ShaderReadWrite", 1, 0, false, false, false, false},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case &c = cases[i];
    // The offset of one skips the first texture, which the full comparison above covers.
    const json &t = result["textures"][i + 1];
    SCOPED_TRACE(c.id);
    // Eighteen is the key count of the first texture's object, so no texture may have more or
    // fewer fields.
    EXPECT_EQ(t.size(), 18u);
    EXPECT_EQ(t["resourceId"], c.id);
    EXPECT_EQ(t["name"], c.name);
    EXPECT_EQ(t["format"], c.format);
    EXPECT_EQ(t["textureType"], c.type);
    EXPECT_EQ(t["usage"], c.usage);
    EXPECT_EQ(t["msaaSamples"], c.samples);
    EXPECT_EQ(t["msaaQuality"], c.quality);
    EXPECT_EQ(t["cubemap"], c.cubemap);
    EXPECT_EQ(t["isSwapBuffer"], c.swap);
    EXPECT_EQ(t["isDepthTarget"], c.depth);
    EXPECT_EQ(t["isColorTarget"], c.color);
  }
  // These fields are not in Case, so they are checked by reply index: index 2 is Sky, 4 is "556"
  // and 1 is the swapchain image.
  EXPECT_EQ(result["textures"][2]["arraySize"], 6);
  EXPECT_EQ(result["textures"][4]["compCount"], 0);
  EXPECT_EQ(result["textures"][4]["depth"], 4);
  EXPECT_EQ(result["textures"][1]["byteSize"], 33177600);
}

TEST(Textures, ANewReplaySeesItsOwnResourceNames) {
  json capture = json::parse(readFile(fixturePath("inspect/frame.capture")));
  Session s(capture);
  EXPECT_EQ(s.result("getTextures")["textures"][0]["name"], "Albedo");
  // The second capture's only resource entry is id 100, renamed. The replay opened from it must
  // show that name, and an empty name for 101, instead of names kept from the first replay.
  capture["resources"] = json::array({{{"id", 100}, {"name", "Renamed"}}});
  std::string path = s.lib.addCaptureJson("second.capture", capture);
  s.svc.request("openCapture", {{"path", path}});
  s.svc.request("tryReplay");
  json textures = s.result("getTextures")["textures"];
  EXPECT_EQ(textures[0]["name"], "Renamed");
  EXPECT_EQ(textures[1]["name"], "");
}
