/*
 * Checks the conversions that turn protocol values into numbers and text: jsonToU64 on every kind
 * of JSON value, the params helpers' truncating and wrapping unsigned readings, resource ids,
 * result messages, rdcstr to std::string, and base64 against fixed vectors and a plain reference
 * encoder. The two unsigned readings differ on purpose in these cases: jsonToU64 gives 0 for a
 * negative or too large float and for a bool, while params::toU64 wraps the truncated value and
 * reads true as 1.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/convert.h"
#include "core/params.h"

// The cases expect strings read like strtoull: leading blanks and a sign are skipped, digits are
// read up to the first non-digit, overflow saturates to UINT64_MAX, and a minus wraps, so "-2"
// gives UINT64_MAX - 1. Floats are truncated toward zero, but a negative or out-of-range float
// gives 0. Bools, null, objects and arrays give 0.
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
  // dump() names the value that failed.
  for (const Case &c : cases) EXPECT_EQ(jsonToU64(c.value), c.expected) << c.value.dump();
}

// The lenient unsigned reading of the protocol's numbers: the low bits of the
// value cut off toward zero, negative and large floating values included.
TEST(LenientUnsigned, WrapsTheTruncatedValue) {
  // Worked example: -1e10 truncates to -10000000000. Modulo 2^64 that is 18446744063709551616, and
  // modulo 2^32 it is 2884901888. 4294967301.0 is 2^32 + 5, so it keeps its value in 64 bits and
  // gives 5 in 32 bits. 2^64 itself wraps to 0 in both widths.
  struct Case {
    json value;
    uint64_t u64;
    uint32_t u32;
  } cases[] = {
      {7.9, 7, 7},
      {-0.5, 0, 0},
      {-1.0, UINT64_MAX, 4294967295u},
      {-2.5, UINT64_MAX - 1, 4294967294u},
      {-1e10, 18446744063709551616u, 2884901888u},
      {-4294967301.7, 18446744069414584315u, 4294967291u},
      {4294967301.0, 4294967301u, 5},
      {1e30, 5076964154930102272u, 0},
      {-1e30, 13369779918779449344u, 0},
      {9223372036854775808.0, 9223372036854775808u, 0},
      {-9223372036854775808.0, 9223372036854775808u, 0},
      {18446744073709551616.0, 0, 0},
      {json(int64_t(-1)), UINT64_MAX, 4294967295u},
      {json(UINT64_MAX), UINT64_MAX, 4294967295u},
      {true, 1, 1},
      {false, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(params::toU64(c.value), c.u64) << c.value.dump();
    EXPECT_EQ(params::toU32(c.value), c.u32) << c.value.dump();
    // getU32 reads the key "n" from an object and must agree with toU32 on every case.
    EXPECT_EQ(params::getU32({{"n", c.value}}, "n"), c.u32) << c.value.dump();
  }
  // The signed reading also truncates toward zero, so -2.5 gives -2 and not -3.
  EXPECT_EQ(params::toI32(json(-2.5)), -2);
}

// A number or numeric string gives its value, with 12.7 truncated to 12. Text that is not a
// number, an object, a missing key, or params that are not an object give id 0.
TEST(ResourceIdParam, IsZeroUnlessParamsHoldIt) {
  struct Case {
    json params;
    uint64_t expected;
  } cases[] = {
      {{{"resourceId", "1234"}}, 1234},
      {{{"resourceId", 1234}}, 1234},
      {{{"resourceId", 12.7}}, 12},
      {{{"resourceId", "abc"}}, 0},
      {{{"resourceId", json::object()}}, 0},
      {{{"other", 5}}, 0},
      {json::array({1}), 0},
      {"text", 0},
      {nullptr, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(params::getResourceId(c.params, "resourceId").id, c.expected) << c.params.dump();
}

// Without a message, the text falls back to "error code" and the decimal code, even for 0 and for
// the largest 32-bit code. A message that is given, even an empty one, comes back unchanged.
TEST(ResultMessage, TellsNoMessageFromAnEmptyOne) {
  EXPECT_EQ(resultMessage(ResultDetails::make(0)), "error code 0");
  EXPECT_EQ(resultMessage(ResultDetails::make(4294967295u)), "error code 4294967295");
  EXPECT_EQ(resultMessage(ResultDetails::make(6, "")), "");
  EXPECT_EQ(resultMessage(ResultDetails::make(6, "lost")), "lost");
}

// The 3-byte string fits inline and the 45-byte one does not. Both must keep the bytes after the
// embedded zero and their full length.
TEST(RdcToStr, KeepsEmbeddedZerosInBothStorageForms) {
  std::string shortText("a\0b", 3);
  std::string longText("head\0", 5);
  longText.append(40, 'x');
  rdcstr s(shortText), l(longText);
  EXPECT_TRUE(s.isInline());
  EXPECT_FALSE(l.isInline());
  EXPECT_EQ(rdcToStr(s), shortText);
  EXPECT_EQ(rdcToStr(l), longText);
  EXPECT_EQ(rdcToStr(rdcstr()), "");
}

// 256 bytes are 85 full groups plus one byte, so the text has 86 × 4 = 344 characters and ends
// with two '='.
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
  // Each 3-byte group is packed into 24 bits, first byte highest, and cut into four 6-bit indices
  // from bit 18 down. A missing second or third byte becomes '='.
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
  // The comparison runs before each append, so every length from 0 to 199 is checked and each
  // remainder mod 3 occurs many times. Bits 16 to 23 of the LCG state give the next byte.
  for (size_t len = 0; len < 200; len++) {
    EXPECT_EQ(base64Encode(bytes), reference(bytes)) << "length " << len;
    seed = seed * 1103515245u + 12345u;
    bytes.push_back(uint8_t(seed >> 16));
  }
}
