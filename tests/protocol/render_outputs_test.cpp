// The texture output kept between previews and the hidden window it draws into:
// when it is made, re-made and dropped, as the library's call trace shows.
#include <gtest/gtest.h>

#include "image_support.h"
#include "service_client.h"

using namespace tavrix_test;

namespace {

// Set as creationFlags on every texture that target builds.
constexpr uint32_t kColorTargetFlag = 0x2;

// Builds a texture of w by h with base64 rgba8 test pixels; members passed in extra are kept, but
// creationFlags and pixels overwrite any of the same name.
json target(uint64_t id, int w, int h, json extra = json::object()) {
  extra["creationFlags"] = kColorTargetFlag;
  extra["pixels"] = {{"rgba8", toBase64(testPixels(w, h))}};
  return texture(id, w, h, std::move(extra));
}

// The trace lines of output creation, shutdown and event moves, in order.
std::vector<std::string> lifecycle(const Session &s) {
  std::vector<std::string> out;
  for (const std::string &line : s.trace()) {
    // An "Output " line is kept only if it contains " Shutdown", so per-output lines such as
    // ReadbackOutputTexture stay out; MISUSE lines are kept so that any misuse breaks the
    // comparison with the expected sequence.
    bool keep = line.rfind("CreateOutput", 0) == 0 || line.rfind("SetFrameEvent", 0) == 0 ||
                line.rfind("Replay.Shutdown", 0) == 0 || line.rfind("MISUSE", 0) == 0 ||
                (line.rfind("Output ", 0) == 0 && line.find(" Shutdown") != std::string::npos);
    if (keep) out.push_back(line);
  }
  return out;
}

}  // namespace

// Textures 1 and 2 are both 8 by 6 and share one output; texture 3 at 10 by 4 shuts output 1 down
// before output 2 is made, and the move to event 3 drops output 2 as well.
TEST(RenderOutputs, AreKeptPerSizeAndEventAndDroppedWithTheReplay) {
  Session s(imagingCapture({target(1, 8, 6), target(2, 8, 6), target(3, 10, 4)}));
  ASSERT_TRUE(s.request("getTexturePreview", {{"resourceId", 1}}).contains("result"));
  ASSERT_TRUE(s.request("getTexturePreview", {{"resourceId", 2}}).contains("result"));
  ASSERT_TRUE(s.request("getTexturePreview", {{"resourceId", 3}}).contains("result"));
  ASSERT_TRUE(s.request("setFrameEvent", {{"eventId", 3}}).contains("result"));
  ASSERT_TRUE(s.request("getTexturePreview", {{"resourceId", 3}, {"eventId", 3}}).contains("result"));
  ASSERT_TRUE(s.request("closeCapture").contains("result"));
  // Every preview is preceded by a forced SetFrameEvent to the current event: 12 until
  // setFrameEvent moves it to 3.
  const std::vector<std::string> expected = {
      "SetFrameEvent 12 force=1",
      "CreateOutput system=win32 size=8x6 type=1 -> output 1",
      "SetFrameEvent 12 force=1",
      // the same size: no new output for texture 2
      "Output 1 Shutdown",
      "CreateOutput system=win32 size=10x4 type=1 -> output 2",
      "SetFrameEvent 12 force=1",
      "Output 2 Shutdown",  // another event drops the output
      "SetFrameEvent 3 force=1",
      "CreateOutput system=win32 size=10x4 type=1 -> output 3",
      "SetFrameEvent 3 force=1",
      "Output 3 Shutdown",
      "Replay.Shutdown",
  };
  EXPECT_TRUE(outputsFollowTheWindow(lifecycle(s), expected));

  // A new replay makes fresh outputs; at exit everything is released.
  ASSERT_TRUE(s.request("openCapture", {{"path", (s.lib.path() / "frame.capture").string()}}).contains("result"));
  ASSERT_TRUE(s.request("tryReplay").contains("result"));
  ASSERT_TRUE(s.request("getTexturePreview", {{"resourceId", 1}}).contains("result"));
  EXPECT_TRUE(outputsFollowTheWindow(s.trace("CreateOutput"), {"CreateOutput system=win32 size=8x6 type=1 -> output 1",
                                                               "CreateOutput system=win32 size=10x4 type=1 -> output 2",
                                                               "CreateOutput system=win32 size=10x4 type=1 -> output 3",
                                                               "CreateOutput system=win32 size=8x6 type=1 -> output 4"}));
  // After shutdown, output 4 is shut down just before Replay.Shutdown, and exactly one
  // ShutdownReplay line is traced, with liveObjects=0.
  s.request("shutdown");
  EXPECT_EQ(s.svc.waitExit(), 0);
  auto all = lifecycle(s);
  EXPECT_EQ(all.back(), "Replay.Shutdown");
  EXPECT_EQ(all[all.size() - 2], "Output 4 Shutdown");
  EXPECT_EQ(s.trace("ShutdownReplay"), std::vector<std::string>{"ShutdownReplay liveObjects=0"});
}

// Event 12 is the event the previews already use, so forcing it again must neither make a second
// output nor shut output 1 down.
TEST(RenderOutputs, ForcingTheSameEventKeepsTheOutput) {
  Session s(imagingCapture(json::array({target(1, 8, 6)})));
  s.request("getTexturePreview", {{"resourceId", 1}});
  s.request("setFrameEvent", {{"eventId", 12}, {"force", true}});
  s.request("getTexturePreview", {{"resourceId", 1}});
  EXPECT_EQ(s.trace("CreateOutput").size(), 1u);
  EXPECT_TRUE(s.trace("Output 1 Shutdown").empty());
}

TEST(RenderOutputs, TheHiddenWindowFollowsTheLastOutputWhileOutputsKeepTheirSize) {
  // Texture 2's readback is empty, so its preview makes a temporary 256 by 256
  // output in the same window; texture 3 then reuses the cached 8 by 6 output.
  json noReadback = {{"thumbnail", "empty"}, {"readback", {{"*", "empty"}, {"256x256", "rgb"}}}};
  Session s(imagingCapture({target(1, 8, 6), target(2, 8, 6, noReadback), target(3, 8, 6, {{"thumbnail", "empty"}})}));
  s.request("getTexturePreview", {{"resourceId", 1}});
  Image fallback = decodeReplyPng(s.request("getTexturePreview", {{"resourceId", 2}}));
  EXPECT_EQ(fallback.width, 256);
  json reply = s.request("getTexturePreview", {{"resourceId", 3}});
  EXPECT_TRUE(samePixels(decodeReplyPng(reply), 8, 6, opaque(testPixels(8, 6))));
  EXPECT_TRUE(outputsFollowTheWindow(s.trace("CreateOutput"), {"CreateOutput system=win32 size=8x6 type=1 -> output 1",
                                                               "CreateOutput system=win32 size=256x256 type=1 -> output 2"}));
  // Output 1 is read back twice, giving 0 and then 144, so texture 3 used the cached 8 by 6 output
  // even though the window had moved to output 2.
  EXPECT_EQ(s.trace("Output 1 ReadbackOutputTexture"),
            std::vector<std::string>({"Output 1 ReadbackOutputTexture -> 0", "Output 1 ReadbackOutputTexture -> 144"}));
  EXPECT_TRUE(s.trace("MISUSE").empty());
}

TEST(RenderOutputs, AFailedCreationIsRetriedOnTheNextPreview) {
  // createFail with call 1 makes only the first CreateOutput return null; that failure takes no
  // output number, so the retry gives output 1.
  Session s(imagingCapture(json::array({target(1, 8, 6)}), {{"outputs", {{"createFail", {{{"call", 1}}}}}}}));
  s.request("getTexturePreview", {{"resourceId", 1}});
  // The second preview must try creation again instead of keeping the earlier failure.
  s.request("getTexturePreview", {{"resourceId", 1}});
  EXPECT_TRUE(outputsFollowTheWindow(s.trace("CreateOutput"), {"CreateOutput system=win32 size=8x6 type=1 -> null",
                                                               "CreateOutput system=win32 size=8x6 type=1 -> output 1"}));
  // The failed one was followed by no move of the replay.
  EXPECT_EQ(s.trace("SetFrameEvent").size(), 2u);
}
