#include <gtest/gtest.h>

#include <limits>

#include "core/convert.h"

TEST(JsonToU64, ReadsEveryJsonType) {
  struct Case {
    json value;
    uint64_t expected;
  } cases[] = {
      {" 42abc", 42},
      {"abc", 0},
      {"", 0},
      {"99999999999999999999999", UINT64_MAX},
      {"+7", 7},
      {"-1", UINT64_MAX},
      {"  -2", UINT64_MAX - 1},
      {42.9, 42},
      {json(UINT64_MAX), UINT64_MAX},
      {json(int64_t(-1)), UINT64_MAX},
      {17, 17},
      {true, 0},
      {nullptr, 0},
      {json::object(), 0},
      {json::array({1}), 0},
      {-3.5, 0},
      {1e30, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(jsonToU64(c.value), c.expected) << c.value.dump();
}

TEST(ResultMessage, TellsNoMessageFromAnEmptyOne) {
  EXPECT_EQ(resultMessage(ResultDetails::make(0)), "error code 0");
  EXPECT_EQ(resultMessage(ResultDetails::make(4294967295u)), "error code 4294967295");
  EXPECT_EQ(resultMessage(ResultDetails::make(6, "")), "");
  EXPECT_EQ(resultMessage(ResultDetails::make(6, "lost")), "lost");
}

TEST(RdcToStr, KeepsEmbeddedZerosInBothStorageForms) {
  std::string shortText("a\0b", 3);
  std::string longText = std::string("head\0", 5) + std::string(40, 'x');
  rdcstr s(shortText), l(longText);
  EXPECT_TRUE(s.isInline());
  EXPECT_FALSE(l.isInline());
  EXPECT_EQ(rdcToStr(s), shortText);
  EXPECT_EQ(rdcToStr(l), longText);
  EXPECT_EQ(rdcToStr(rdcstr()), "");
}

TEST(Base64, MatchesTheStandardAlphabetAndPadding) {
  auto enc = [](const std::string &s) {
    return base64Encode(std::vector<uint8_t>(s.begin(), s.end()));
  };
  EXPECT_EQ(enc(""), "");
  EXPECT_EQ(enc("f"), "Zg==");
  EXPECT_EQ(enc("fo"), "Zm8=");
  EXPECT_EQ(enc("foo"), "Zm9v");
  EXPECT_EQ(enc("foobar"), "Zm9vYmFy");
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; i++) all[i] = uint8_t(i);
  std::string out = base64Encode(all);
  EXPECT_EQ(out.size(), 344u);
  EXPECT_EQ(out.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(out.substr(out.size() - 8), "/P3+/w==");
}
