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

TEST(Base64, AgreesWithAPlainEncoderAtEveryLength) {
  auto reference = [](const std::vector<uint8_t> &in) {
    static const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
      uint32_t n = uint32_t(in[i]) << 16;
      if (i + 1 < in.size()) n |= uint32_t(in[i + 1]) << 8;
      if (i + 2 < in.size()) n |= in[i + 2];
      out += alphabet[(n >> 18) & 63];
      out += alphabet[(n >> 12) & 63];
      out += i + 1 < in.size() ? alphabet[(n >> 6) & 63] : '=';
      out += i + 2 < in.size() ? alphabet[n & 63] : '=';
    }
    return out;
  };
  std::vector<uint8_t> bytes;
  uint32_t seed = 12345;
  for (size_t len = 0; len < 200; len++) {
    EXPECT_EQ(base64Encode(bytes), reference(bytes)) << "length " << len;
    seed = seed * 1103515245u + 12345u;
    bytes.push_back(uint8_t(seed >> 16));
  }
}
