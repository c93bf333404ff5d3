// setFrameEvent: event selection through the loop's branch, as the library sees it.
#include <gtest/gtest.h>

#include "service_client.h"

using namespace tavrix_test;

// The "No replay active" error comes before the params are read, so even malformed params get it,
// both before init and after a capture is opened without tryReplay.
TEST(SetFrameEvent, NeedsAReplayWhateverItsParams) {
  LibraryDir lib;
  std::string path = lib.addCaptureJson("a.capture", {{"driver", "D3D11"}});
  ServiceClient svc;
  json expected = {{"code", -1}, {"message", "No replay active"}};
  const json params[] = {json::object(), {{"eventId", 3}}, {{"eventId", "x"}}, json::array(), "text"};
  for (const json &p : params) EXPECT_EQ(svc.request("setFrameEvent", p)["error"], expected) << p.dump();
  svc.init(lib.str());
  svc.request("openCapture", {{"path", path}});
  for (const json &p : params) EXPECT_EQ(svc.request("setFrameEvent", p)["error"], expected) << p.dump();
  // None of these requests may reach the library's SetFrameEvent.
  EXPECT_TRUE(lib.traceMatching("SetFrameEvent").empty());
}

// The cases run in order against one replay, so each outcome depends on the event the one before
// left remembered: 12 after "none" calls the library, 12 again does not, force:true calls anyway,
// and 7 with force:false calls because the event changed; every call the library sees carries
// force=1.
TEST(SetFrameEvent, MovesTheReplayOnlyWhenTheEventChangesOrIsForced) {
  LibraryDir lib;
  std::string path = lib.addCaptureJson("a.capture", {{"driver", "D3D11"}});
  ServiceClient svc;
  svc.init(lib.str());
  svc.request("openCapture", {{"path", path}});
  ASSERT_EQ(svc.request("tryReplay")["result"]["replay"], true);

  const std::string typeError = "Exception: [json.exception.type_error.302] type must be ";
  struct Case {
    std::string line;    // the params member as sent; empty: no params member
    json reply;          // the result, or the error
    // Holds at most one line, because a single request makes at most one SetFrameEvent call.
    std::string called;  // the SetFrameEvent call the library sees, empty for none
  } cases[] = {
      // Right after the start the remembered event is "none" = 4294967295.
      {R"({"eventId":4294967295})", {{"eventId", 4294967295u}}, ""},
      {R"({"eventId":12})", {{"eventId", 12}}, "SetFrameEvent 12 force=1"},
      {R"({"eventId":12})", {{"eventId", 12}}, ""},
      {R"({"eventId":12,"force":false})", {{"eventId", 12}}, ""},
      {R"({"eventId":12,"force":true})", {{"eventId", 12}}, "SetFrameEvent 12 force=1"},
      {R"({"eventId":7,"force":false})", {{"eventId", 7}}, "SetFrameEvent 7 force=1"},
      {"", {{"eventId", 0}}, "SetFrameEvent 0 force=1"},  // no params at all
      {R"({"eventId":"12"})", {{"code", -999}, {"message", typeError + "number, but is string"}}, ""},
      {R"({"eventId":12,"force":1})", {{"code", -999}, {"message", typeError + "boolean, but is number"}}, ""},
      {R"([12])", {{"code", -999}, {"message", "Exception: [json.exception.type_error.306] cannot use value() with array"}}, ""},
      {R"({"eventId":7.9})", {{"eventId", 7}}, "SetFrameEvent 7 force=1"},
      {R"({"eventId":true})", {{"eventId", 1}}, "SetFrameEvent 1 force=1"},
      {R"({"eventId":4294967301})", {{"eventId", 5}}, "SetFrameEvent 5 force=1"},
      {R"({"eventId":-1})", {{"eventId", 4294967295u}}, "SetFrameEvent 4294967295 force=1"},
      // Negative floating values wrap as the integers they are cut off to.
      {R"({"eventId":-2.5})", {{"eventId", 4294967294u}}, "SetFrameEvent 4294967294 force=1"},
      {R"({"eventId":-1.0})", {{"eventId", 4294967295u}}, "SetFrameEvent 4294967295 force=1"},
      {R"({"eventId":-1e10})", {{"eventId", 2884901888u}}, "SetFrameEvent 2884901888 force=1"},
      {R"({"eventId":0,"force":true})", {{"eventId", 0}}, "SetFrameEvent 0 force=1"},
  };
  // Raw lines are built by hand, so each one gets its own id here, starting from 101.
  int id = 100;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // Counting the trace first lets the check below take only the calls added by this one request.
    size_t before = lib.traceMatching("SetFrameEvent").size();
    // An empty line sends no params member, which selects event 0 and moves the replay.
    std::string params = c.line.empty() ? "" : ",\"params\":" + c.line;
    svc.sendLine("{\"id\":" + std::to_string(++id) + ",\"method\":\"setFrameEvent\"" + params + "}");
    json reply = svc.waitReply();
    // Expectations with a code are compared against the reply's error member, all others against
    // its result.
    EXPECT_EQ(reply[c.reply.contains("code") ? "error" : "result"], c.reply) << reply.dump();
    std::vector<std::string> calls = lib.traceMatching("SetFrameEvent");
    // Worked numbers: 4294967301 wraps to 5 by taking away 4294967296, and -1e10 wraps to
    // 2884901888 because 3 × 4294967296 − 10000000000 = 2884901888.
    std::vector<std::string> added(calls.begin() + static_cast<long>(before), calls.end());
    EXPECT_EQ(added, c.called.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.called});
  }

  // The end of the session ends the replay before the file and the library.
  svc.request("shutdown");
  // After shutdown the service process must exit with status 0 before its trace is read.
  EXPECT_EQ(svc.waitExit(), 0);
  std::vector<std::string> trace = lib.trace();
  // The last three trace entries must show the replay, then the capture file, then the library
  // being shut down, with no live objects left.
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(trace.end() - 3, trace.end()),
            (std::vector<std::string>{"Replay.Shutdown", "CaptureFile.Shutdown", "ShutdownReplay liveObjects=0"}));
}
