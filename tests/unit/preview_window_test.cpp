// The window description of texture outputs over the platform's hidden window,
// through the platform layer's fault seams. One test: the window and the class
// registration live for the whole process.
#include <gtest/gtest.h>

#include "core/session_state.h"
#include "imaging/render_outputs.h"
#include "platform/window.h"

namespace {

struct Described {
  WindowingSystem system;
  int width;
  int height;
  void *window;
};

Described describe(int w, int h) {
  WindowingData d = createPreviewWindowingData(w, h);
  if (d.system == WindowingSystem::Headless) return {d.system, d.data.headless.width, d.data.headless.height, nullptr};
  int width = 0, height = 0;
  EXPECT_TRUE(platform::hiddenWindowSize(d.data.win32.window, width, height));
  return {d.system, width, height, d.data.win32.window};
}

}  // namespace

TEST(PreviewWindow, IsMadeOnceResizedEachTimeAndHeadlessWhenUnavailable) {
  // Registration failing for another reason: headless, sides clamped to 1, and tried again later.
  platform::testing::failNextWindowClassRegistration(8);
  Described d = describe(0, -5);
  EXPECT_EQ(d.system, WindowingSystem::Headless);
  EXPECT_EQ(d.width, 1);
  EXPECT_EQ(d.height, 1);
  EXPECT_EQ(g_previewWindow, nullptr);

  // A class of that name that already exists counts as registered.
  ASSERT_EQ(platform::registerWindowClass(u"TavrixHiddenPreviewWindow"), 0u);
  // Sides above Windows' smallest captioned window (112 x 27 under wine), which
  // the system raises smaller sizes to.
  d = describe(640, 320);
  ASSERT_EQ(d.system, WindowingSystem::Win32);
  EXPECT_EQ(d.window, g_previewWindow);
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.height, 320);
  void *first = d.window;

  // A side of 0 reaches the window as 1, as a resize to 1 leaves it.
  d = describe(256, 0);
  EXPECT_EQ(d.window, first);
  EXPECT_EQ(d.width, 256);
  int width1 = 0, height1 = 0;
  platform::resizeHiddenWindow(first, 256, 1);
  ASSERT_TRUE(platform::hiddenWindowSize(first, width1, height1));
  EXPECT_EQ(d.height, height1);

  // A window that went away is made again; when that fails, headless and no window.
  platform::testing::destroyWindow(first);
  platform::testing::failNextWindowCreation();
  d = describe(5, 6);
  EXPECT_EQ(d.system, WindowingSystem::Headless);
  EXPECT_EQ(d.width, 5);
  EXPECT_EQ(d.height, 6);
  EXPECT_EQ(g_previewWindow, nullptr);
  d = describe(700, 80);
  EXPECT_EQ(d.system, WindowingSystem::Win32);
  EXPECT_NE(g_previewWindow, nullptr);
  EXPECT_EQ(d.width, 700);
  EXPECT_EQ(d.height, 80);
}
