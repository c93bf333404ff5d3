// getCaptureStatistics: counts, memory sums, render-target switches, GPU time
// and the binding-call summary.
#include <gtest/gtest.h>

#include "session.h"

using namespace tavrix_test;

namespace {

// An action with its event id and flag bits; any extra members are merged in, and where keys are
// shared the extra's values replace these.
json act(uint32_t eventId, json flags, json extra = json::object()) {
  json a = {{"eventId", eventId}, {"flags", flags}};
  a.update(extra);
  return a;
}

// Eight output slots with the target in the first and 0 in the other seven.
json outputs(uint64_t target) { return json::array({target, 0, 0, 0, 0, 0, 0, 0}); }

}  // namespace

// The API-call estimate is the largest event id minus the draws, dispatches and markers: 100 - 10
// - 2 - 8 = 80.
TEST(CaptureStatistics, CountsActionsAndEstimatesApiCalls) {
  // Events up to 100: 10 draws, 2 dispatches and 8 markers (one of them holding the rest).
  json children = json::array();
  for (uint32_t e = 2; e < 12; e++) children.push_back(act(e, 2));
  children.push_back(act(12, 4));
  children.push_back(act(13, 4));
  for (uint32_t e = 14; e < 21; e++) children.push_back(act(e, 0x20));
  json capture = {{"actions", {act(1, 0x40, {{"children", children}}), act(100, 0x100)}}};
  Session s(capture);
  json r = s.result("getCaptureStatistics");
  EXPECT_EQ(r["drawCount"], 10);
  EXPECT_EQ(r["dispatchCount"], 2);
  EXPECT_EQ(r["apiCallCount"], 80);
  // 80 / 12 is compared as 6.666666507720947, the single-precision value widened, so the ratio is
  // worked out in float.
  EXPECT_EQ(r["apiDrawDispatchRatio"].get<double>(), 6.666666507720947);
  EXPECT_TRUE(r["apiDrawDispatchRatio"].is_number_float());
  std::vector<std::string> calls;
  for (const std::string &l : s.lib.trace())
    if (l.rfind("Get", 0) == 0 || l.rfind("EnumerateCounters", 0) == 0 || l.rfind("FetchCounters", 0) == 0)
      calls.push_back(l);
  // The statistics come from these reads alone; FetchCounters is missing because the capture lists
  // no counters.
  EXPECT_EQ(calls, (std::vector<std::string>{"GetRootActions", "GetTextures", "GetBuffers", "GetFrameInfo",
                                             "EnumerateCounters"}));
}

TEST(CaptureStatistics, ApiCallEstimateAndRatioEdges) {
  struct Case {
    json actions;
    // The first case works out as 10 - 1 - 1 = 8 calls and 8 / (1 + 1) = 4.0; the push-marker case
    // as 6 - 1 - 1 = 4 and 4 / 1 = 4.0.
    int draws, dispatches, apiCalls;
    double ratio;
  } cases[] = {
      // A draw that is also a dispatch counts once in each.
      {json::array({act(10, 0x6)}), 1, 1, 8, 4.0},
      // A push marker whose child draws: one marker and one draw.
      {json::array({act(5, 0x40, {{"children", {act(6, 0x2)}}})}), 1, 0, 4, 4.0},
      // Counts that reach the largest event id give 0.
      {{act(1, 0x2), act(2, 0x2)}, 2, 0, 0, 0.0},
      {{act(1, 0x20), act(2, 0x40), act(3, 0x80)}, 0, 0, 0, 0.0},
      // No draws and no dispatches: the ratio is 0.0.
      {{act(1, 0x20), act(9, 0x100)}, 0, 0, 8, 0.0},
      {json::array(), 0, 0, 0, 0.0},
  };
  std::vector<json> captures;
  for (const Case &c : cases) captures.push_back(json{{"actions", c.actions}});
  // One session is started for each capture, and the indexes of sessions match those of cases.
  auto sessions = Session::startAll(captures);
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case &c = cases[i];
    Session &s = *sessions[i];
    json r = s.result("getCaptureStatistics");
    SCOPED_TRACE(c.actions.dump());
    EXPECT_EQ(r["drawCount"], c.draws);
    EXPECT_EQ(r["dispatchCount"], c.dispatches);
    EXPECT_EQ(r["apiCallCount"], c.apiCalls);
    EXPECT_EQ(r["apiDrawDispatchRatio"].get<double>(), c.ratio);
    EXPECT_TRUE(r["apiDrawDispatchRatio"].is_number_float());
  }
}

// Textures with creationFlags 2 or 4 (ids 4 and 5) count only as render targets, 2 × 8294400 =
// 16588800 bytes; the other four make up textureBytes, 22888.
TEST(CaptureStatistics, SumsTexturesAndBuffers) {
  json capture = {
      // clang-format off
      {"frame", {{"compressedFileSize", 1048576}, {"uncompressedFileSize", 2097152}, {"persistentSize", 7},
                 {"initDataSize", 2048}}},
      // clang-format on
      {"textures",
       {{{"id", 1}, {"width", 32}, {"height", 64}, {"byteSize", 2048}},
        {{"id", 2}, {"width", 33}, {"height", 33}, {"byteSize", 4356}},
        {{"id", 3}, {"width", 1000}, {"height", 3}, {"byteSize", 100}},
        {{"id", 4}, {"width", 1920}, {"height", 1080}, {"creationFlags", 2}, {"byteSize", 8294400}},
        {{"id", 5}, {"width", 1920}, {"height", 1080}, {"creationFlags", 4}, {"byteSize", 8294400}},
        {{"id", 6}, {"width", 64}, {"height", 64}, {"creationFlags", 0x19}, {"byteSize", 16384}}}},
      {"buffers",
       {{{"id", 10}, {"creationFlags", 1}, {"length", 1000}},
        {{"id", 11}, {"creationFlags", 2}, {"length", 200}},
        {{"id", 12}, {"creationFlags", 3}, {"length", 30}},
        {{"id", 13}, {"creationFlags", 4}, {"length", 4}},
        {{"id", 14}, {"hidden", true}, {"length", 99999}}}},
  };
  Session s(capture);
  json r = s.result("getCaptureStatistics");
  struct Member {
    const char *key;
    // Only ids 2 and 6 (33×33 and 64×64) count as large, giving 48.5 for both averages, while
    // 32×64 and 1000×3 do not; the plain averages run over the four non-target textures, e.g.
    // width (32 + 33 + 1000 + 64) / 4 = 282.25 in float.
    double value;
  } floats[] = {
      // clang-format off
      {"compressedFileSize", 1048576.0}, {"uncompressedFileSize", 2097152.0}, {"persistentSize", 7.0},
      {"initDataSize", 2048.0},          {"textureBytes", 2048.0 + 4356 + 100 + 16384},
      {"largeTextureBytes", 4356.0 + 16384}, {"renderTargetBytes", 16588800.0},
      {"avgTextureWidth", double((32.0f + 33 + 1000 + 64) / 4.0f)},
      {"avgTextureHeight", double((64.0f + 33 + 3 + 64) / 4.0f)},
      {"avgLargeTextureWidth", 48.5},     {"avgLargeTextureHeight", 48.5},
      {"bufferBytes", 1234.0},           {"indexBufferBytes", 230.0},
      {"vertexBufferBytes", 1030.0},     {"totalGpuBytes", 22888.0 + 16588800 + 1234},
      // clang-format on
  };
  for (const Member &m : floats) {
    EXPECT_TRUE(r[m.key].is_number_float()) << m.key;
    EXPECT_EQ(r[m.key].get<double>(), m.value) << m.key;
  }
  EXPECT_EQ(r["textureCount"], 6);
  EXPECT_EQ(r["renderTargetCount"], 2);
  EXPECT_EQ(r["bufferCount"], 4);
  // With no counters there is no GPU time, and with no recorded stats there is no apiSummary.
  EXPECT_EQ(r["estimatedGpuTimeAvailable"], false);
  EXPECT_FALSE(r.contains("estimatedGpuTimeUs"));
  EXPECT_FALSE(r.contains("apiSummary"));
  // The reply line itself writes whole byte counts with a fraction.
  s.svc.sendLine(R"({"id":99,"method":"getCaptureStatistics"})");
  // The raw line shows byte sums written as floats and counts written as integers.
  auto line = s.svc.nextRawLine();
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("\"compressedFileSize\":1048576.0,"), std::string::npos) << *line;
  EXPECT_NE(line->find("\"textureCount\":6,"), std::string::npos) << *line;
}

TEST(CaptureStatistics, EmptyFrameReportsZeros) {
  Session s(json{{"driver", "OpenGL"}});
  json r = s.result("getCaptureStatistics");
  // Every one of the 24 members is still present for a capture with no actions, textures or
  // buffers.
  EXPECT_EQ(r.size(), 24u);
  for (const char *key : {"textureBytes", "largeTextureBytes", "renderTargetBytes", "avgTextureWidth",
                          "avgTextureHeight", "avgLargeTextureWidth", "avgLargeTextureHeight", "bufferBytes",
                          "totalGpuBytes", "compressedFileSize", "apiDrawDispatchRatio"}) {
    EXPECT_TRUE(r[key].is_number_float()) << key;
    EXPECT_EQ(r[key].get<double>(), 0.0) << key;
  }
  for (const char *key : {"drawCount", "dispatchCount", "apiCallCount", "textureCount", "renderTargetCount",
                          "bufferCount", "renderTargetSwitches"})
    EXPECT_EQ(r[key], 0) << key;
}

// A switch is counted each time a draw's or dispatch's targets (outputs and depth) differ from the
// last ones seen.
TEST(CaptureStatistics, CountsRenderTargetSwitches) {
  json draw12 = {{"outputs", outputs(12)}, {"depthOut", 13}};
  json draw14 = {{"outputs", outputs(14)}, {"depthOut", 13}};
  json copy77 = {{"copyDestination", 77}};
  struct Case {
    const char *what;
    json actions;
    int switches;
  } cases[] = {
      {"12 then 14 twice", {act(1, 2, draw12), act(2, 2, draw14), act(3, 2, draw14)}, 1},
      {"a copy between equal draws", {act(1, 2, draw12), act(2, 0x400, copy77), act(3, 2, draw12)}, 2},
      {"a copy without destination", {act(1, 2, draw12), act(2, 0x400), act(3, 2, draw14)}, 1},
      {"markers neither count nor reset",
       {act(1, 2, draw12), act(2, 0x40, {{"outputs", outputs(99)}, {"children", {act(3, 2, draw12)}}})},
       0},
      {"event 0 is not looked at", {act(0, 2, draw14), act(1, 2, draw12), act(2, 2, draw12)}, 0},
      {"across roots and depths",
       {act(1, 0x40, {{"children", {act(2, 2, draw12)}}}), act(3, 0x40, {{"children", {act(4, 2, draw14)}}}),
        act(5, 4, draw12)},
       2},
      {"depth alone is a target", {act(1, 2, {{"depthOut", 13}}), act(2, 2, draw12)}, 1},
      {"ids as decimal strings",
       {act(1, 2, {{"outputs", json::array({"12", "0"})}, {"depthOut", "13"}}), act(2, 2, draw12),
        act(3, 2, draw14)},
       1},
  };
  std::vector<json> captures;
  for (const Case &c : cases) captures.push_back(json{{"actions", c.actions}});
  auto sessions = Session::startAll(captures);
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(sessions[i]->result("getCaptureStatistics")["renderTargetSwitches"], cases[i].switches)
        << cases[i].what;
}

// Summed: the two event-2 rows and event 5's row, (0.0025 + 0.0005 + 0.001) × 1000000 = 4000 µs;
// left out are the negative and NaN values, markers, event 0, an unknown event and the row for
// counter 2.
TEST(CaptureStatistics, SumsGpuTimeOfWorkEventsOnly) {
  json actions = {act(1, 0x40, {{"children", {act(2, 2), act(3, 4), act(4, 0x20)}}}), act(0, 2), act(5, 0x1000)};
  json results = json::array({
      {{"eventId", 2}, {"value", 0.0025}},
      {{"eventId", 2}, {"value", 0.0005}},  // repeated: both summed
      {{"eventId", 3}, {"value", -0.5}},
      {{"eventId", 3}, {"value", "NaN"}},
      {{"eventId", 1}, {"value", 1.0}},  // the marker
      {{"eventId", 4}, {"value", 1.0}},  // set marker
      {{"eventId", 0}, {"value", 1.0}},  // event 0
      {{"eventId", 5}, {"value", 0.001}},
      {{"eventId", 5}, {"counter", 2}, {"value", 1.0}},
      {{"eventId", 9}, {"value", 1.0}},  // no such action
  });
  Session s(json{{"actions", actions}, {"counters", {{"list", {3, 1}}, {"results", results}}}});
  json r = s.result("getCaptureStatistics");
  EXPECT_EQ(r["estimatedGpuTimeAvailable"], true);
  EXPECT_EQ(r["estimatedGpuTimeUs"].get<double>(), 0.0025 * 1000000.0 + 0.0005 * 1000000.0 + 0.001 * 1000000.0);
  // Only counter 1 of the listed 3 and 1 is fetched.
  EXPECT_EQ(s.lib.traceMatching("FetchCounters"), std::vector<std::string>{"FetchCounters [1]"});
}

// When no duration counter is listed or there are no work events, nothing is fetched; results that
// are empty or all zero still leave the time unavailable.
TEST(CaptureStatistics, GpuTimeIsUnavailableWhenAnythingIsMissing) {
  json work = {act(1, 2), act(2, 4)};
  json results = {{{"eventId", 1}, {"value", 0.001}}};
  struct Case {
    const char *what;
    json capture;
    bool fetched;
  } cases[] = {
      {"no counters", {{"actions", work}}, false},
      {"no duration counter", {{"actions", work}, {"counters", {{"list", {2, 3}}, {"results", results}}}}, false},
      {"no work events",
       {{"actions", {act(1, 0x40), act(0, 2)}}, {"counters", {{"list", {1}}, {"results", results}}}},
       false},
      {"nothing measured", {{"actions", work}, {"counters", {{"list", {1}}}}}, true},
      {"only zero durations",
       {{"actions", work},
        {"counters", {{"list", {1}}, {"results", {{{"eventId", 1}, {"value", 0.0}}, {{"eventId", 2}, {"value", 0}}}}}}},
       true},
  };
  std::vector<json> captures;
  for (const Case &c : cases) captures.push_back(c.capture);
  auto sessions = Session::startAll(captures);
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case &c = cases[i];
    Session &s = *sessions[i];
    json r = s.result("getCaptureStatistics");
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r["estimatedGpuTimeAvailable"], false);
    EXPECT_FALSE(r.contains("estimatedGpuTimeUs"));
    EXPECT_EQ(s.lib.traceMatching("FetchCounters").size(), c.fetched ? 1u : 0u);
  }
}

// Each entry adds its calls and never its sets: samplers 10 + 20 = 30, shaders 1 + 1 + 1 = 3;
// indices, vertices and layouts together give indexVertexSets 2 + 3 + 4 = 9, and draws and
// dispatches are left out.
TEST(CaptureStatistics, SummarisesRecordedBindingCalls) {
  json stats = {
      {"constants", {1, 2, 3, 4, 5, 6}},
      {"samplers", {{{"calls", 10}, {"sets", 500}}, 20}},
      {"resources", {7}},
      {"shaders", {{{"calls", 1}, {"sets", 9}}, {{"calls", 1}}, 1}},
      {"indices", {{"calls", 2}, {"sets", 1000}}},
      {"vertices", 3},
      {"layouts", 4},
      {"blends", 5},
      {"depths", 6},
      {"rasters", 7},
      {"updates", 8},
      {"outputs", {{"calls", 9}, {"sets", 90}}},
      {"draws", 1000},
      {"dispatches", 1000},
  };
  Session s(json{{"frame", {{"stats", stats}}}});
  // clang-format off
  EXPECT_EQ(s.result("getCaptureStatistics")["apiSummary"],
            json({{"indexVertexSets", 9}, {"constantSets", 21}, {"samplerSets", 30}, {"resourceSets", 7},
                  {"shaderSets", 3}, {"blendSets", 5}, {"depthStencilSets", 6}, {"rasterizationSets", 7},
                  {"resourceUpdates", 8}, {"outputSets", 9}}));
  // clang-format on

  stats["recorded"] = false;
  // With recorded set to false the summary is left out even though the same stats are present.
  Session unrecorded(json{{"frame", {{"stats", stats}}}});
  EXPECT_FALSE(unrecorded.result("getCaptureStatistics").contains("apiSummary"));
}
