#include <gtest/gtest.h>

#include "core/envelope.h"

TEST(Envelopes, SerialiseWithSortedKeys) {
  EXPECT_EQ(serializeCompact(makeError(3, -2, "bad")), R"({"error":{"code":-2,"message":"bad"},"id":3})");
  EXPECT_EQ(serializeCompact(makeResult(-1, {{"z", 1}, {"a", 2}})), R"({"id":-1,"result":{"a":2,"z":1}})");
}

TEST(Writer, EscapesControlsAndKeepsUtf8Raw) {
  EXPECT_EQ(serializeCompact(json("a\nb\"\\")), R"("a\nb\"\\")");
  EXPECT_EQ(serializeCompact(json("caf\xc3\xa9")), "\"caf\xc3\xa9\"");
}

TEST(Writer, ReplacesEachInvalidByteAndResumesAtTheByteThatCutASequence) {
  EXPECT_EQ(serializeCompact(json(std::string("a\xff" "b"))), "\"a\xef\xbf\xbd" "b\"");
  // A begun two-byte sequence cut off by an ASCII byte: one U+FFFD, then the byte.
  EXPECT_EQ(serializeCompact(json(std::string("\xc3" "A"))), "\"\xef\xbf\xbd" "A\"");
  // Cut off by the end of the string.
  EXPECT_EQ(serializeCompact(json(std::string("x\xe2\x82"))), "\"x\xef\xbf\xbd\"");
}

TEST(Writer, WritesNumbersInTheirShortestForm) {
  EXPECT_EQ(serializeCompact(json(double(0.35f))), "0.3499999940395355");
  EXPECT_EQ(serializeCompact(json(2048.0)), "2048.0");
  EXPECT_EQ(serializeCompact(json(std::numeric_limits<double>::infinity())), "null");
}
