// getRootActions, and the precondition every frame query shares.
#include <gtest/gtest.h>

#include "session.h"

using namespace tavrix_test;

// Each method gets the same resourceId and eventId params at two stages: before any capture is
// open, and after openCapture but before tryReplay. Every reply must be exactly the -1 "No replay
// active" error. The trace must also show no GetRootActions or GetBufferData call, so the refusal
// comes before the library is reached.
TEST(FrameQueries, EveryOneNeedsAnActiveReplay) {
  LibraryDir lib;
  ServiceClient svc;
  svc.init(lib.str());
  // clang-format off
  const char *methods[] = {"getRootActions", "getResources",   "getTextures",      "getCaptureStatistics",
                           "getTimings",     "getEventChunks", "getBufferContents"};
  // clang-format on
  auto expectRefused = [&](const char *stage) {
    for (const char *m : methods) {
      json reply = svc.request(m, {{"resourceId", 300}, {"eventId", 12}});
      EXPECT_EQ(reply["error"], json({{"code", -1}, {"message", "No replay active"}})) << stage << " " << m;
    }
  };
  expectRefused("no capture");
  svc.request("openCapture", {{"path", lib.addCapture("inspect/frame.capture")}});
  expectRefused("capture open, no replay");
  EXPECT_TRUE(lib.traceMatching("GetRootActions").empty());
  EXPECT_TRUE(lib.traceMatching("GetBufferData").empty());
}

TEST(RootActions, ListsTheWholeTreeWithChunkBasedNames) {
  Session s("inspect/frame.capture");
  json expected = json::parse(R"J({"actions":[
    {"actionId":12,"eventId":12,"flags":64,"name":"Shadows","children":[
      {"actionId":2,"eventId":12,"flags":65538,"name":"vkCmdDrawIndexed()","numIndices":36,"numInstances":2},
      {"actionId":3,"eventId":15,"flags":2,"name":"()","numIndices":3},
      {"actionId":4,"eventId":16,"flags":2,"name":""},
      {"actionId":5,"eventId":17,"flags":64,"name":"Inner","children":[
        {"actionId":6,"eventId":18,"flags":64,"name":"Deep","children":[
          {"actionId":7,"eventId":19,"flags":4,"name":""}]}]}]},
    {"actionId":8,"eventId":25,"flags":65538,"name":"vkCmdDrawIndexed()","numIndices":36,"numInstances":2},
    {"actionId":9,"eventId":30,"flags":256,"name":""}],"count":3})J");
  // Names come from the structured chunks: a draw gets its chunk name plus "()", and custom names
  // such as "Shadows" stay as given. "count" is 3 because only the top-level entries are counted,
  // not the nested children.
  EXPECT_EQ(s.result("getRootActions"), expected);
  // params are ignored, whatever they are.
  EXPECT_EQ(s.result("getRootActions", json::array({1, 2})), expected);
  // Two calls leave two GetRootActions and two GetStructuredFile traces, so each request goes back
  // to the library. No SetFrameEvent trace is allowed, because listing actions must not move the
  // replay.
  EXPECT_EQ(s.lib.traceMatching("GetRootActions").size(), 2u);
  EXPECT_EQ(s.lib.traceMatching("GetStructuredFile").size(), 2u);
  EXPECT_TRUE(s.lib.traceMatching("SetFrameEvent").empty());
}

// With "chunks" erased from the fixture, only the names written in the capture survive: "Shadows"
// and "Inner" keep theirs, and every chunk-based name becomes empty.
TEST(RootActions, WithoutStructuredDataOnlyCustomNamesRemain) {
  json capture = json::parse(readFile(fixturePath("inspect/frame.capture")));
  capture.erase("chunks");
  Session s(capture);
  json actions = s.result("getRootActions")["actions"];
  EXPECT_EQ(actions[0]["name"], "Shadows");
  EXPECT_EQ(actions[0]["children"][0]["name"], "");
  EXPECT_EQ(actions[0]["children"][1]["name"], "");
  EXPECT_EQ(actions[0]["children"][3]["name"], "Inner");
  EXPECT_EQ(actions[1]["name"], "");
}

TEST(RootActions, EmptyFrameAndLargeTreesCountOnlyRoots) {
  {
    Session s(json{{"driver", "D3D11"}});
    EXPECT_EQ(s.result("getRootActions"), json::parse(R"({"actions":[],"count":0})"));
  }
  // Four roots holding 2000 nested actions between them.
  json roots = json::array();
  // Leaves are numbered before their parent and children before their root. That gives 4 × (50 ×
  // 10 + 1) = 2004 ids in all, and event ends at 2005.
  uint32_t event = 1;
  for (int r = 0; r < 4; r++) {
    json children = json::array();
    for (int c = 0; c < 50; c++) {
      json leaves = json::array();
      for (int l = 0; l < 9; l++) leaves.push_back({{"eventId", event++}, {"flags", 2}});
      children.push_back({{"eventId", event++}, {"flags", 64}, {"children", leaves}});
    }
    roots.push_back({{"eventId", event++}, {"flags", 64}, {"children", children}});
  }
  Session s(json{{"actions", roots}});
  json result = s.result("getRootActions");
  EXPECT_EQ(result["count"], 4);
  ASSERT_EQ(result["actions"].size(), 4u);
  // The last leaf of the last root got id 2002: it is followed only by child 49 (2003) and root 3
  // (2004), so it is event − 3.
  EXPECT_EQ(result["actions"][3]["children"][49]["children"][8]["eventId"], event - 3);
}

TEST(RootActions, ReplyLinesAreCompactWithSortedKeys) {
  json capture = {
      {"chunks", {{{"name", "vkCmd\"Quoted\""}}}},
      // clang-format off
      {"actions",
       {{{"eventId", 1}, {"name", "caf\u00e9 \t tab \\ slash"}, {"flags", 64},
         {"children", {{{"eventId", 2}, {"numIndices", 6}, {"events", {{{"eventId", 2}, {"chunkIndex", 0}}}}}}}}}},
      // clang-format on
      {"resources", {{{"id", 5}, {"name", "n\u00e4me \"q\" \n"}}}},
      {"textures", {{{"id", 5}}, {{"id", 6}}}},
  };
  Session s(capture);
  for (const char *method : {"getRootActions", "getTextures"}) {
    // A raw line with a negative id and null params is sent so that the exact reply text can be
    // read back.
    s.svc.sendLine(std::string(R"({"id":-4,"method":")") + method + R"(","params":null})");
    auto line = s.svc.nextRawLine();
    ASSERT_TRUE(line);
    // A nlohmann dump is compact, sorts object keys and writes non-ASCII text as raw UTF-8. So a
    // reply that equals its own re-dump has no extra spaces, has sorted keys and escapes only what
    // JSON requires.
    EXPECT_EQ(*line, json::parse(*line).dump()) << method;
    json reply = json::parse(*line);
    EXPECT_EQ(reply["id"], -4);
    if (std::string(method) == "getRootActions") {
      EXPECT_EQ(reply["result"]["actions"][0]["name"], "caf\u00e9 \t tab \\ slash");
      EXPECT_EQ(reply["result"]["actions"][0]["children"][0]["name"], "vkCmd\"Quoted\"()");
    } else {
      EXPECT_EQ(reply["result"]["textures"][0]["name"], "n\u00e4me \"q\" \n");
      EXPECT_EQ(reply["result"]["count"], 2);
    }
  }
}
