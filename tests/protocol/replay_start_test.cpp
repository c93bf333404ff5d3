// tryReplay on the local machine: preconditions, progress notifications, the
// watchdog and the answers to a failed start. Each start that gets past its
// preconditions is answered only when the watchdog's current 5-second step ends.
#include <gtest/gtest.h>

#include <cstdio>

#include "service_client.h"
#include "throttle_check.h"

using namespace tavrix_test;

namespace {

json progressNote(float p) {
  return {{"method", "tryReplayProgress"}, {"params", {{"progress", static_cast<double>(p)}}}};
}

json step(float value, int afterMs = 0) { return {{"value", value}, {"afterMs", afterMs}}; }

}  // namespace

TEST(TryReplay, NeedsAnOpenCaptureFile) {
  LibraryDir lib;
  ServiceClient svc;
  json expected = {{"code", -1}, {"message", "No capture file loaded. Call openCapture first."}};
  EXPECT_EQ(svc.request("tryReplay")["error"], expected);
  svc.init(lib.str());
  EXPECT_EQ(svc.request("tryReplay", json::array())["error"], expected);
  svc.request("shutdown");
  EXPECT_EQ(svc.waitExit(), 0);
  EXPECT_EQ(svc.stderrText().find("tryReplay"), std::string::npos);
}

TEST(TryReplay, LocalStartSendsThrottledProgressAndAFinalOne) {
  LibraryDir lib;
  // Steps without a delay follow each other well inside 50 ms.
  json progress = json::array({
      step(0.0f),        // the first value always goes out
      step(0.002f),      // suppressed: small step, no time
      step(0.004f),      // suppressed
      step(0.02f),       // moved by 0.01 or more since the last one sent
      step(0.025f, 80),  // small step, but 50 ms have passed
      step(0.026f),      // suppressed
      step(0.5f, 80),
  });
  // Two seconds: still no watchdog line, which comes only after 5.
  std::string path =
      lib.addCaptureJson("slow.capture", {{"driver", "D3D11"},
                                          {"openCapture", {{"progress", progress}, {"durationMs", 2000}}}});
  ServiceClient svc;
  svc.init(lib.str());
  svc.request("openCapture", {{"path", path}});

  json reply = svc.request("tryReplay");
  EXPECT_EQ(reply["result"], json({{"replay", true}, {"replayRemote", false}}));
  // On a machine fast enough to keep the steps inside 50 ms these are 0, 0.02,
  // 0.025, 0.5 and the final 1; a slower one may let a suppressed step through.
  EXPECT_TRUE(progressFollowsThrottle(svc.notifications(), {0.0f, 0.002f, 0.004f, 0.02f, 0.025f, 0.026f, 0.5f}, lib,
                                      true));
  std::string lines =
      "[tavrix] tryReplay: attempting local replay...\n"
      "[tavrix] Calling g_capFile->OpenCapture() ...\n";
  const std::vector<json> sent = svc.notifications();
  ASSERT_FALSE(sent.empty());
  char line[64];
  for (size_t i = 0; i + 1 < sent.size(); i++) {
    std::snprintf(line, sizeof line, "[tavrix] OpenCapture progress: %.3f\n", sent[i]["params"]["progress"].get<double>());
    lines += line;
  }
  lines +=
      "[tavrix] OpenCapture() returned, code=0\n"
      "[tavrix] tryReplay succeeded!\n"
      "[tavrix] OpenCapture progress: 1.000\n";
  EXPECT_TRUE(svc.waitStderr(lines)) << svc.stderrText();
  EXPECT_EQ(lib.traceMatching("OpenCapture "), std::vector<std::string>{"OpenCapture optimisation=2"});

  // A second start answers at once and starts nothing.
  svc.clearNotifications();
  EXPECT_EQ(svc.request("tryReplay")["result"], json({{"message", "Replay already active."}, {"replay", true}}));
  EXPECT_TRUE(svc.notifications().empty());
  EXPECT_EQ(lib.traceMatching("OpenCapture ").size(), 1u);

  // Opening a capture ends the replay before the file goes.
  size_t mark = lib.trace().size();
  EXPECT_EQ(svc.request("openCapture", {{"path", "missing.capture"}})["error"]["code"], -4);
  std::vector<std::string> trace = lib.trace();
  ASSERT_GE(trace.size(), mark + 3);
  EXPECT_EQ(trace[mark], "Replay.Shutdown");
  EXPECT_EQ(trace[mark + 1], "CaptureFile.Shutdown");
  EXPECT_EQ(trace[mark + 2], "OpenCaptureFile");
  EXPECT_EQ(svc.request("setFrameEvent", {{"eventId", 1}})["error"]["code"], -1);

  ASSERT_TRUE(svc.waitStderr("[tavrix] OpenFile: missing.capture\n"));
  std::string err = svc.stderrText();
  EXPECT_EQ(countOf(err, "[tavrix] tryReplay: attempting"), 1u);
  EXPECT_EQ(countOf(err, "still running"), 0u) << err;
}

TEST(TryReplay, FailedLocalStartReportsTheCodeOnly) {
  LibraryDir lib;
  // Progress on the calling thread this time; a failed start sends no final 1.
  std::string path = lib.addCaptureJson(
      "broken.capture",
      {{"openCapture",
        {{"code", 3000000000u}, {"message", "device lost"}, {"progressOnCaller", true}, {"progress", {step(0.3f)}}}}});
  ServiceClient svc;
  svc.init(lib.str());
  svc.request("openCapture", {{"path", path}});
  EXPECT_EQ(svc.request("tryReplay")["result"],
            json({{"replay", false}, {"replayError", "OpenCapture failed with code 3000000000"}}));
  EXPECT_EQ(svc.notifications(), std::vector<json>{progressNote(0.3f)});
  EXPECT_TRUE(svc.waitStderr("[tavrix] OpenCapture progress: 0.300\n"
                             "[tavrix] OpenCapture() returned, code=-1294967296\n"
                             "[tavrix] tryReplay failed: code=-1294967296\n"))
      << svc.stderrText();
  EXPECT_EQ(svc.request("setFrameEvent")["error"], json({{"code", -1}, {"message", "No replay active"}}));
  EXPECT_TRUE(lib.traceMatching("Replay.Shutdown").empty());
}

TEST(TryReplay, RaisedFailureIsAnsweredAfterTheWatchdogStops) {
  LibraryDir lib;
  std::string path = lib.addCaptureJson("throws.capture", {{"openCapture", {{"throw", "device vanished"}}}});
  ServiceClient svc;
  svc.init(lib.str());
  svc.request("openCapture", {{"path", path}});
  EXPECT_EQ(svc.request("tryReplay")["error"], json({{"code", -999}, {"message", "Exception: device vanished"}}));
  // The service goes on serving with no replay.
  EXPECT_EQ(svc.request("setFrameEvent")["error"]["code"], -1);
  EXPECT_EQ(svc.request("getVersion")["result"]["version"], "1.40-standin");
  svc.request("shutdown");
  EXPECT_EQ(svc.waitExit(), 0);
  EXPECT_EQ(svc.stderrText().find("OpenCapture() returned"), std::string::npos);
}

// The one long test: a 12-second start.
TEST(TryReplay, WatchdogReportsALongStartEveryFiveSeconds) {
  LibraryDir lib;
  std::string path = lib.addCaptureJson(
      "long.capture",
      {{"openCapture", {{"progress", {step(0.25f), step(0.75f, 7000)}}, {"durationMs", 12000}}}});
  ServiceClient svc;
  svc.init(lib.str());
  svc.request("openCapture", {{"path", path}});
  EXPECT_EQ(svc.request("tryReplay")["result"], json({{"replay", true}, {"replayRemote", false}}));
  EXPECT_TRUE(svc.waitStderr("[tavrix] Calling g_capFile->OpenCapture() ...\n"
                             "[tavrix] OpenCapture progress: 0.250\n"
                             "[tavrix] OpenCapture still running: elapsed=5s, lastProgress=0.250\n"
                             "[tavrix] OpenCapture progress: 0.750\n"
                             "[tavrix] OpenCapture still running: elapsed=10s, lastProgress=0.750\n"
                             "[tavrix] OpenCapture() returned, code=0\n"))
      << svc.stderrText();
  EXPECT_EQ(countOf(svc.stderrText(), "still running"), 2u);
}
