// getTimings: the event-duration counter's results, one entry per measured event.
#include <gtest/gtest.h>

#include "session.h"

using namespace tavrix_test;

TEST(Timings, NeedTheEventDurationCounter) {
  const json results = {{{"eventId", 1}, {"value", 0.001}}};
  const std::vector<json> counterLists = {json(), json({{"list", json::array()}, {"results", results}}),
                                          json({{"list", {2, 7}}, {"results", results}})};
  std::vector<json> captures;
  for (const json &counters : counterLists) {
    json capture = {{"actions", {{{"eventId", 1}, {"flags", 2}}}}};
    if (!counters.is_null()) capture["counters"] = counters;
    captures.push_back(capture);
  }
  auto sessions = Session::startAll(captures);
  for (size_t i = 0; i < captures.size(); i++) {
    const json &counters = counterLists[i];
    Session &s = *sessions[i];
    EXPECT_EQ(s.error("getTimings"),
              json({{"code", -2}, {"message", "EventGPUDuration counter not available for this capture"}}))
        << counters.dump();
    EXPECT_TRUE(s.lib.traceMatching("FetchCounters").empty());
  }
}

// Values are seconds turned into microseconds: 0.0025 gives 2500.0, 0.000001 gives 1.0, 1.0 gives
// 1000000.0. Negative values, -Inf and the counter-2 entry for event 8 are dropped, while NaN and
// Inf stay as null, so six entries remain.
TEST(Timings, ListEveryResultInLibraryOrder) {
  json results = json::array({
      // clang-format off
      {{"eventId", 42}, {"value", 0.0025}},
      {{"eventId", 7}, {"value", -0.001}},   // negative: left out
      {{"eventId", 7}, {"value", 0.000001}},
      {{"eventId", 3}, {"value", "NaN"}},    // written, as null
      {{"eventId", 42}, {"value", 0.0}},     // repeated ids stay
      {{"eventId", 8}, {"counter", 2}, {"value", 5.0}},
      {{"eventId", 9}, {"value", "Inf"}},
      {{"eventId", 10}, {"value", "-Inf"}},
      {{"eventId", 999}, {"value", 1.0}},    // no action has it: still listed
      // clang-format on
  });
  // Of the listed counters 5 and 1, only 1 is fetched, as the trace checked below shows.
  Session s(json{{"actions", {{{"eventId", 42}, {"flags", 0x20}}}},
                 {"counters", {{"list", {5, 1}}, {"results", results}}}});
  // Sent raw so that a string as params is accepted and ignored, and read raw to pin the exact
  // text, key order and number formatting.
  s.svc.sendLine(R"({"id":5,"method":"getTimings","params":"ignored"})");
  auto line = s.svc.nextRawLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line,
            R"({"id":5,"result":{"count":6,"timings":[{"durationUs":2500.0,"eventId":42},)"
            R"({"durationUs":1.0,"eventId":7},{"durationUs":null,"eventId":3},{"durationUs":0.0,"eventId":42},)"
            R"({"durationUs":null,"eventId":9},{"durationUs":1000000.0,"eventId":999}]}})");
  EXPECT_EQ(s.lib.traceMatching("FetchCounters"), std::vector<std::string>{"FetchCounters [1]"});
}

// A capture with the counter but no results succeeds with an empty list and count 0.
TEST(Timings, NothingMeasuredIsAnEmptySuccess) {
  Session s(json{{"counters", {{"list", {1}}}}});
  EXPECT_EQ(s.result("getTimings"), json({{"timings", json::array()}, {"count", 0}}));
}
