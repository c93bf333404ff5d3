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
  d = describe(64, 32);
  ASSERT_EQ(d.system, WindowingSystem::Win32);
  EXPECT_EQ(d.window, g_previewWindow);
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 32);
  void *first = d.window;

  d = describe(256, 0);
  EXPECT_EQ(d.window, first);
  EXPECT_EQ(d.width, 256);
  EXPECT_EQ(d.height, 1);

  // A window that went away is made again; when that fails, headless and no window.
  platform::testing::destroyWindow(first);
  platform::testing::failNextWindowCreation();
  d = describe(5, 6);
  EXPECT_EQ(d.system, WindowingSystem::Headless);
  EXPECT_EQ(d.width, 5);
  EXPECT_EQ(d.height, 6);
  EXPECT_EQ(g_previewWindow, nullptr);
  d = describe(7, 8);
  EXPECT_EQ(d.system, WindowingSystem::Win32);
  EXPECT_NE(g_previewWindow, nullptr);
  EXPECT_EQ(d.width, 7);
  EXPECT_EQ(d.height, 8);
}
