// The Windows platform layer's own helpers: UTF-8 paths and paths' forms. (The private
// directory is checked from outside, by the protocol tests, through the mode
// wine gives it.)
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/paths.h"
#include "platform/paths_win.h"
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

// Paths by their form alone: what lies outside the file systems (never opened
// by the service), and the folder a file at the path lies in, which the
// service makes, none for a path in a root.
TEST(WindowsPaths, FormsOutsideTheFileSystemsAndTheFolderToMake) {
  struct Case {
    std::string path;
    bool outside;
    std::string folder;
  } cases[] = {
      {"\\\\.\\NUL", true, ""},
      {"\\\\.\\COM1", true, ""},
      {"\\\\.\\pipe\\x", true, ""},
      {"\\\\.\\C:\\dir\\x.rdc", true, ""},  // a file by way of the device namespace
      {"//./NUL", true, ""},
      {"//?/C:/dir/x.rdc", true, ""},  // not the long-path form: that takes backslashes
      {"\\\\.", true, ""},
      {"\\\\?", true, ""},
      {"\\\\?\\NUL", true, ""},
      {"\\\\?\\pipe\\x", true, ""},
      {"\\\\?\\GLOBALROOT\\Device\\Null", true, ""},
      {"\\\\?\\C:", true, ""},  // the volume itself
      {"\\\\?\\C:\\x.rdc", false, ""},
      {"\\\\?\\C:\\ok\\x.rdc", false, "\\\\?\\C:\\ok"},
      {"\\\\?\\C:\\ok/x.rdc", false, ""},  // under \\?\ a slash is part of the name
      {"\\\\?\\UNC\\server\\share\\dir\\x", false, "\\\\?\\UNC\\server\\share\\dir"},
      {"\\\\?\\unc\\server\\share\\x", false, ""},
      {"\\\\?\\UNC\\server\\share", true, ""},
      {"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\dir\\x", false,
       "\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\dir"},
      {"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}", true, ""},
      {"\\\\server\\share\\x", false, ""},
      {"//server/share/dir/x", false, "//server/share/dir"},
      {"\\\\server\\share\\", true, ""},
      {"\\\\server\\share", true, ""},
      {"\\\\server\\x", true, ""},
      {"\\\\server", true, ""},
      {"\\\\", true, ""},
      {"C:\\x.rdc", false, ""},
      {"C:x.rdc", false, ""},  // in the drive's current folder
      {"C:dir\\x.rdc", false, "C:dir"},
      {"C:\\a\\\\b\\\\x.rdc", false, "C:\\a\\\\b"},
      {"C:\\a\\b\\", false, "C:\\a\\b"},
      {"\\x.rdc", false, ""},
      {"\\a/b\\x", false, "\\a/b"},
      {"x.rdc", false, ""},
      {"a/b/x.rdc", false, "a/b"},
      {"..\\x.rdc", false, ".."},
      {"", false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::windowsPathForm(c.path).outsideFiles, c.outside);
    EXPECT_EQ(platform::windowsFolderOf(c.path), c.folder);
    if (c.outside) {
      EXPECT_TRUE(platform::namesOtherThanFile(c.path));
    }
  }
}
