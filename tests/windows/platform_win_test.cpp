// The Windows platform layer's own helpers: UTF-8 paths. (The private
// directory is checked from outside, by the protocol tests, through the mode
// wine gives it.)
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/paths.h"
#include "platform/utf16_win.h"

TEST(WindowsPaths, ClientTextIsUtf8AndInvalidTextNamesNoFile) {
  const std::string text = "Biblioth\xC3\xA8que \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA8";  // ... 日本 🎨
  EXPECT_EQ(platform::utf8ToWide(text), L"Biblioth\u00E8que \u65E5\u672C \U0001F3A8");
  EXPECT_EQ(platform::wideToUtf8(platform::utf8ToWide(text)), text);
  EXPECT_EQ(platform::pathToUtf8(platform::pathFromUtf8(text)), text);
  EXPECT_FALSE(platform::namesNoFile(text));
  const std::string notUtf8 = std::string("a\xFF") + "b";  // 0xFF starts no UTF-8 sequence
  EXPECT_TRUE(platform::namesNoFile(notUtf8));
  EXPECT_TRUE(platform::namesNoFile(std::string("a\0b", 3)));
  EXPECT_EQ(platform::openFile(notUtf8, "rb"), nullptr);
}
