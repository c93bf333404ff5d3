// getEventChunks: the API calls of the action an event belongs to, with their
// parameters summarised.
#include <gtest/gtest.h>

#include "session.h"

using namespace tavrix_test;

namespace {

// Builds one expected entry of the reply's chunks array, with the same three keys the service
// returns for each call.
json chunk(uint32_t eventId, const std::string &name, const std::string &params) {
  return {{"eventId", eventId}, {"name", name}, {"params", params}};
}

// Expected calls of the marker action that covers events 10 to 12; the cases below expect both
// event 10 and event 12 to return this whole list.
const json kMarkerChunks = json::array({
    chunk(10, "vkCmdBeginRenderPass",
          "commandBuffer=18446744073709551615, pRenderPassBegin={5}, contents=VK_SUBPASS_CONTENTS_INLINE"),
    chunk(11, "vkCmdBindVertexBuffers",
          "commandBuffer=7, firstBinding=0, bindingCount=4, pBuffers=[4], pOffsets=NULL, pSizes=NULL, ..."),
    chunk(12, "vkCmdSetBlendConstants", "half=0.5, tiny=1e-07, on=true, off=false, letter='x', 2"),
});

// Expected calls of the draw that covers events 13 to 15; event 15 is kept with an empty name and
// empty params, and event 14's viewport parameters are the lazily created ones checked further
// down.
const json kDrawChunks = json::array({
    chunk(13, "vkCmdPushConstants",
          R"(greeting="hello", quoted="say "hi"", missing=NULL, pValues=<buffer>, nested=?, odd=?)"),
    chunk(14, "vkCmdSetViewport", "firstViewport=1, viewportCount=2"),
    chunk(15, "", ""),
});

}  // namespace

TEST(EventChunks, ListTheCallsOfTheActionAnEventBelongsTo) {
  Session s("inspect/frame.capture");
  // eventId is held as json so that a case can leave it out (null), or give it as negative,
  // fractional or out of range; reported is the unsigned 32-bit id the reply echoes.
  struct Case {
    json eventId;
    uint32_t reported;
    json chunks;
  } cases[] = {
      // A marker and its first child share event 12: the marker's calls are listed.
      {12, 12, kMarkerChunks},
      {10, 10, kMarkerChunks},
      // An API event inside a draw lists every call of that draw.
      {13, 13, kDrawChunks},
      {15, 15, kDrawChunks},
      {16, 16, json::array({chunk(16, "(unknown)", "")})},
      {19, 19, json::array({chunk(19, "(unknown)", "")})},
      {25, 25,
       json::array({chunk(24, "", ""),
                    chunk(25, "vkCmdDrawIndexed",
                          "indexCount=36, instanceCount=2, firstIndex=0, vertexOffset=-4, "
                          "firstInstance=18446744073709551615")})},
      {17, 17, json::array()},  // a marker without calls
      {30, 30, json::array()},
      {999, 999, json::array()},
      {nullptr, 0, json::array()},
      {-1, 4294967295u, json::array()},
      {12.9, 12, kMarkerChunks},
      {-1.0, 4294967295u, json::array()},  // negative floating values wrap as integers do
      {-2.5, 4294967294u, json::array()},
      {-1e10, 2884901888u, json::array()},
  };
  // All cases share one session, so the order of the cases does not matter here as long as
  // getEventChunks leaves the replay where it is.
  for (const Case &c : cases) {
    json params = json::object();
    // A null case sends params without an eventId member, and the reply then reports event 0 with
    // no chunks.
    if (!c.eventId.is_null()) params["eventId"] = c.eventId;
    EXPECT_EQ(s.result("getEventChunks", params), json({{"eventId", c.reported}, {"chunks", c.chunks}}))
        << c.eventId.dump();
  }
  // Looking at calls never moves the replay.
  EXPECT_TRUE(s.lib.traceMatching("SetFrameEvent").empty());
}

TEST(EventChunks, CreateLazyParametersThroughTheLibrary) {
  Session s("inspect/frame.capture");
  EXPECT_EQ(s.result("getEventChunks", {{"eventId", 14}})["chunks"], kDrawChunks);
  EXPECT_EQ(s.lib.traceMatching("SDGenerate"),
            (std::vector<std::string>{"SDGenerate vkCmdSetViewport 0 absent", "SDGenerate vkCmdSetViewport 1 created",
                                      "SDGenerate vkCmdSetViewport 2 absent"}));
  // Created once; the absent ones are asked for again.
  EXPECT_EQ(s.result("getEventChunks", {{"eventId", 14}})["chunks"], kDrawChunks);
  // 3 traces from the first request plus 2 from the second give 5: index 1 was created once and is
  // not asked for again, while indices 0 and 2 are asked for a second time.
  EXPECT_EQ(s.lib.traceMatching("SDGenerate").size(), 5u);
}

TEST(EventChunks, WithoutStructuredDataEveryCallIsUnknown) {
  json capture = json::parse(readFile(fixturePath("inspect/frame.capture")));
  // Dropping the capture's chunks member removes its structured data, so event 24 (empty in the
  // normal capture) and event 25 are both listed as "(unknown)" with empty params.
  capture.erase("chunks");
  Session s(capture);
  EXPECT_EQ(s.result("getEventChunks", {{"eventId", 25}})["chunks"],
            json::array({chunk(24, "(unknown)", ""), chunk(25, "(unknown)", "")}));
}

TEST(EventChunks, RefuseAnEventIdOfAnotherType) {
  Session s("inspect/frame.capture");
  // A string eventId is refused with code -999 and the json library's own type_error text; params
  // given as an array get the same code.
  EXPECT_EQ(s.error("getEventChunks", {{"eventId", "12"}}),
            json({{"code", -999},
                  {"message", "Exception: [json.exception.type_error.302] type must be number, but is string"}}));
  EXPECT_EQ(s.error("getEventChunks", json::array())["code"], -999);
}
