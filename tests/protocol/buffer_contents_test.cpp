// getBufferContents: windows of a buffer's bytes at an event.
#include <gtest/gtest.h>

#include "session.h"

using namespace tavrix_test;

namespace {

// The bytes a window of buffer 300 should hold, taken byte by byte as (from + i) & 0xFF; e.g.
// iota(69990, 10) starts at 69990 mod 256 = 102 and ends ten bytes later at the buffer's
// 70000-byte end.
std::vector<uint8_t> iota(size_t from, size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; i++) out.push_back(uint8_t((from + i) & 0xFF));
  return out;
}

// Code -3: the id was accepted but no bytes came back, whether from a zero length, an offset at or
// past the end, a negative offset, an unknown id or a texture id.
const json kReadFailed = {{"code", -3},
                          {"message", "Failed to read buffer data (buffer may be empty or resource not found)"}};
// Code -2: no usable id, whether absent, zero, a non-numeric string, an object, null, or params
// that are not an object at all.
const json kIdRequired = {{"code", -2}, {"message", "resourceId is required"}};

}  // namespace

// Ids arrive as numbers, decimal strings or floats; a missing len reads 4096 bytes, any larger or
// negative len is held to 65536, and a window past the 70000-byte end is cut, so offset 69990 with
// len 100 yields 10 bytes.
TEST(BufferContents, ReadsWindowsWithinTheLimit) {
  Session s("inspect/frame.capture");
  struct Case {
    json params;
    uint64_t offset;
    size_t len;
  } cases[] = {
      {{{"resourceId", 300}}, 0, 4096},
      {{{"resourceId", "300"}, {"offset", 10}, {"len", 3}}, 10, 3},
      {{{"resourceId", " 300xyz"}, {"len", 100000}}, 0, 65536},
      {{{"resourceId", 300.7}, {"len", -1}}, 0, 65536},
      {{{"resourceId", 300}, {"offset", 69990}, {"len", 100}}, 69990, 10},  // runs past the end
      {{{"resourceId", 300}, {"offset", 69999}}, 69999, 1},
      {{{"resourceId", 300}, {"len", -2.5}}, 0, 65536},  // wraps to a very large length
  };
  for (const Case &c : cases) {
    json r = s.result("getBufferContents", c.params);
    SCOPED_TRACE(c.params.dump());
    // Each reply has exactly four members, and the id comes back as a decimal string whatever form
    // it was sent in.
    EXPECT_EQ(r.size(), 4u);
    EXPECT_EQ(r["resourceId"], "300");
    EXPECT_EQ(r["offset"], c.offset);
    EXPECT_EQ(r["len"], c.len);
    EXPECT_EQ(base64Decode(r["base64"]), iota(c.offset, c.len));
  }
  // A second buffer read with len 4 is compared with a fixed base64 string, so the encoding itself
  // is checked and not only its decoded bytes.
  EXPECT_EQ(s.result("getBufferContents", {{"resourceId", 301}, {"len", 4}})["base64"], "AAECAw==");
  EXPECT_TRUE(s.lib.traceMatching("VIOLATION").empty());
  // The limits are applied before the library call: the library sees 4096 for the default read and
  // 65536 for the oversized one, not the values that were sent.
  EXPECT_EQ(s.lib.traceMatching("GetBufferData 300 0 ")[0], "GetBufferData 300 0 4096");
  EXPECT_EQ(s.lib.traceMatching("GetBufferData 300 0 ")[1], "GetBufferData 300 0 65536");
}

TEST(BufferContents, RefusesMissingIdsAndEmptyReads) {
  Session s("inspect/frame.capture");
  struct Case {
    json params;
    json error;
  } cases[] = {
      {json::object(), kIdRequired},
      {{{"resourceId", 0}}, kIdRequired},
      {{{"resourceId", "abc"}}, kIdRequired},
      {{{"resourceId", json::object()}}, kIdRequired},
      {{{"resourceId", nullptr}}, kIdRequired},
      {json::array({300}), kIdRequired},
      {"300", kIdRequired},
      {{{"resourceId", 300}, {"len", 0}}, kReadFailed},
      {{{"resourceId", 300}, {"offset", 70000}}, kReadFailed},
      {{{"resourceId", 300}, {"offset", -1}}, kReadFailed},
      {{{"resourceId", 12345}}, kReadFailed},
      {{{"resourceId", 100}}, kReadFailed},  // a texture
  };
  for (const Case &c : cases) EXPECT_EQ(s.error("getBufferContents", c.params), c.error) << c.params.dump();
  // A length of 0 is never passed on to the library.
  EXPECT_TRUE(s.lib.traceMatching("VIOLATION").empty());
  // Of the eight refused reads that reach an id, only four reach the library: the zero-length read
  // and the reads refused before the call (id 0, "abc" and the others) leave no GetBufferData
  // line.
  EXPECT_EQ(s.lib.traceMatching("GetBufferData").size(), 4u);

  // A string offset raises a json type error, which is answered as code -999 with the exception's
  // own message.
  json wrongType = s.error("getBufferContents", {{"resourceId", 300}, {"offset", "8"}});
  EXPECT_EQ(wrongType["code"], -999);
  EXPECT_EQ(wrongType["message"], "Exception: [json.exception.type_error.302] type must be number, but is string");
}

TEST(BufferContents, MovesTheReplayOnlyToAnotherEvent) {
  Session s("inspect/frame.capture");
  auto bytes = [&](json params) {
    params["resourceId"] = 301;
    return s.result("getBufferContents", params)["base64"].get<std::string>();
  };
  const std::string before = "AAECAwQFBgc=", after = "oKGio6Slpqc=";
  // Event 0 reads where the replay already stands and moves nothing.
  EXPECT_EQ(bytes({{"eventId", 0}}), before);
  EXPECT_TRUE(s.lib.traceMatching("SetFrameEvent").empty());
  EXPECT_EQ(bytes({{"eventId", 20}}), after);
  EXPECT_EQ(bytes({{"eventId", 20}}), after);
  EXPECT_EQ(bytes(json::object()), after);  // reads wherever the replay is
  // Asking twice for event 20 and then for no event leaves a single SetFrameEvent, so the replay
  // moves only when the requested event differs from the current one.
  EXPECT_EQ(s.lib.traceMatching("SetFrameEvent"), std::vector<std::string>{"SetFrameEvent 20 force=1"});
  EXPECT_EQ(bytes({{"eventId", 5}}), before);

  // The move stays after a failed read, and later requests see it as current.
  EXPECT_EQ(s.error("getBufferContents", {{"resourceId", 999}, {"eventId", 25}}), kReadFailed);
  EXPECT_EQ(bytes(json::object()), after);
  EXPECT_EQ(s.result("setFrameEvent", {{"eventId", 25}})["eventId"], 25);
  // Exactly one SetFrameEvent 25 appears for the failed read and the setFrameEvent request
  // together, after the move back to 5.
  EXPECT_EQ(s.lib.traceMatching("SetFrameEvent"),
            (std::vector<std::string>{"SetFrameEvent 20 force=1", "SetFrameEvent 5 force=1", "SetFrameEvent 25 force=1"}));
}

// Buffer 302 hands back more bytes than were asked for; the reply keeps only the requested count,
// while the library is still asked for exactly the requested window.
TEST(BufferContents, CutsALongerLibraryResultToTheRequest) {
  Session s("inspect/frame.capture");
  json r = s.result("getBufferContents", {{"resourceId", 302}, {"len", 4}});
  EXPECT_EQ(r["len"], 4);
  EXPECT_EQ(base64Decode(r["base64"]), (std::vector<uint8_t>{'p', 'o', 's', 't'}));
  r = s.result("getBufferContents", {{"resourceId", 302}, {"offset", 14}, {"len", 3}});
  EXPECT_EQ(r["len"], 3);
  EXPECT_EQ(base64Decode(r["base64"]), (std::vector<uint8_t>{' ', 'b', 'y'}));
  EXPECT_EQ(s.lib.traceMatching("GetBufferData 302"),
            (std::vector<std::string>{"GetBufferData 302 0 4", "GetBufferData 302 14 3"}));
}
