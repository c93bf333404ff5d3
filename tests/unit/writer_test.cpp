#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "core/envelope.h"
#include "stdout_capture.h"

TEST(Envelopes, SerialiseWithSortedKeys) {
  EXPECT_EQ(serializeCompact(makeError(3, -2, "bad")), R"({"error":{"code":-2,"message":"bad"},"id":3})");
  EXPECT_EQ(serializeCompact(makeResult(-1, {{"z", 1}, {"a", 2}})), R"({"id":-1,"result":{"a":2,"z":1}})");
}

TEST(Writer, EscapesControlsAndKeepsUtf8Raw) {
  EXPECT_EQ(serializeCompact(json("a\nb\"\\")), R"("a\nb\"\\")");
  EXPECT_EQ(serializeCompact(json("caf\xc3\xa9")), "\"caf\xc3\xa9\"");
}

TEST(Writer, ReplacesEachInvalidByteAndResumesAtTheByteThatCutASequence) {
  // clang-format off
  EXPECT_EQ(serializeCompact(json(std::string("a\xff" "b"))), "\"a\xef\xbf\xbd" "b\"");
  // A begun two-byte sequence cut off by an ASCII byte: one U+FFFD, then the byte.
  EXPECT_EQ(serializeCompact(json(std::string("\xc3" "A"))), "\"\xef\xbf\xbd" "A\"");
  // clang-format on
  // Cut off by the end of the string.
  EXPECT_EQ(serializeCompact(json(std::string("x\xe2\x82"))), "\"x\xef\xbf\xbd\"");
}

TEST(Writer, WritesNumbersInTheirShortestForm) {
  EXPECT_EQ(serializeCompact(json(double(0.35f))), "0.3499999940395355");
  EXPECT_EQ(serializeCompact(json(2048.0)), "2048.0");
  EXPECT_EQ(serializeCompact(json(std::numeric_limits<double>::infinity())), "null");
}

TEST(Writer, KeepsLinesFromSeveralThreadsWhole) {
  // The lines go to standard output: a file stands in for it.
  StandardOutputCapture capture;
  auto writer = [](int who) {
    for (int i = 0; i < 500; i++)
      writeJsonLine({{"method", "note"}, {"params", {{"who", who}, {"text", std::string(200, char('a' + who))}}}});
  };
  std::thread a(writer, 0), b(writer, 1);
  a.join();
  b.join();
  const std::string captured = capture.finish();
  std::istringstream lines(captured);
  int count[2] = {0, 0};
  for (std::string line; std::getline(lines, line);) {
    json v = json::parse(line);  // a torn line would not parse
    count[v["params"]["who"].get<int>()]++;
  }
  EXPECT_EQ(count[0], 500);
  EXPECT_EQ(count[1], 500);
}
