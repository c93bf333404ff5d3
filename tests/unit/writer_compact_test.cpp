// The writer's own compact form is the JSON library's, byte for byte.
#include <gtest/gtest.h>

#include <limits>

#include "core/envelope.h"

TEST(Writer, WritesWhatTheJsonLibraryWrites) {
  // The cases cover integer extremes, an integral double, NaN, a 5000-byte string ending in DEL,
  // and invalid UTF-8. They also include binary data, and nested objects whose keys need sorting,
  // escaping or replacement.
  const json cases[] = {
      json::object(),
      json::array(),
      nullptr,
      true,
      false,
      0,
      -12,
      std::numeric_limits<int64_t>::min(),
      uint64_t(18446744073709551615u),
      0.1,
      2048.0,
      std::numeric_limits<double>::quiet_NaN(),
      "",
      "plain ASCII text with / and ~",
      std::string(5000, 'A').append("\x7f"),
      "quote \" backslash \\ tab \t newline \n nul " + std::string(1, '\0'),
      "caf\xc3\xa9 \xe2\x82\xac",
      std::string("bad \xff byte"),
      json::binary({1, 2, 3}),
      {{"z", {1, 2, {{"b", "x"}, {"a", nullptr}}}}, {"a\nkey", "v"}, {std::string("k\xfe"), json::array()}},
      json::array({json::object(), json::array({json::array()}), "s", 1.5}),
  };
  for (const json &v : cases) {
    // The expected text is the library's compact dump: indent -1, no ASCII escaping of UTF-8, and
    // invalid bytes replaced with U+FFFD.
    std::string expected = v.dump(-1, ' ', false, json::error_handler_t::replace);
    EXPECT_EQ(serializeCompact(v), expected) << expected.substr(0, 60);
  }
}

TEST(Writer, EscapesEveryByteThatNeedsItWhereverItIs) {
  const char specials[] = {'\0', '\x01', '\x1f', '"', '\\', '\x7f', '\x80', '\xc3', '\xff'};
  for (char special : specials) {
    for (size_t pos = 0; pos < 19; pos++) {
      // Each special byte takes every one of 19 positions, with '~' seven places later. This mixes
      // a special byte with runs of plain bytes at every offset.
      std::string text(19, ' ');  // 0x20: the lowest byte written as it is
      text[pos] = special;
      text[(pos + 7) % 19] = '~';
      json v = text;
      EXPECT_EQ(serializeCompact(v), v.dump(-1, ' ', false, json::error_handler_t::replace))
          << int(static_cast<unsigned char>(special)) << " at " << pos;
    }
  }
}
