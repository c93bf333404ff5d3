// tryReplay on the replay host: the ping before the copy, the copy and its one
// retry, the remote open, the keep-alive around it, and the close on the host.
// The starts run side by side, so the table pays the watchdog's step once.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "replay_host_support.h"
#include "throttle_check.h"

using namespace tavrix_test;

namespace {

json script(std::initializer_list<float> values) {
  json steps = json::array();
  for (float v : values) steps.push_back({{"value", v}});
  return steps;
}

// Standard error holds these lines in this order (others may come between).
// Its reader may still be behind the reply, so the last line is waited for.
void expectLinesInOrder(const ServiceClient &svc, const std::vector<std::string> &lines) {
  // With an empty list nothing is waited for and the loop below checks nothing, so the helper
  // passes.
  if (!lines.empty()) svc.waitStderr(lines.back());
  const std::string err = svc.stderrText();
  // Each search starts where the previous match ended, so a repeated line such as the two
  // "OpenCapture progress: 1.000" lines needs two separate occurrences, and lines out of order
  // fail.
  size_t at = 0;
  for (const std::string &line : lines) {
    size_t found = err.find(line, at);
    // In this void helper ASSERT_NE returns only from the helper, so the calling check goes on;
    // the full standard error text is printed to show what was there instead.
    ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n"
                                        << err;
    at = found + line.size();
  }
}

std::vector<std::string> statusNotes(const ServiceClient &svc) {
  std::vector<std::string> notes;
  // Only launchCaptureStatus notifications are kept, reduced to their message strings, so a case
  // can compare against a plain list that is empty when no status was sent.
  for (const json &n : svc.notifications("launchCaptureStatus")) notes.push_back(n["params"]["message"]);
  return notes;
}

// replayError is added only for a non-empty error, so the success form has exactly three keys and
// an unexpected error field makes the equality fail.
json remoteReply(bool replay, const std::string &error = {}) {
  json r = {{"replay", replay}, {"replayRemote", true}, {"replayHost", kHostUrl}};
  if (!error.empty()) r["replayError"] = error;
  return r;
}

// A single Vulkan action named Draw, which the first case reads back through getRootActions to
// show the remote replay answers.
const json kCapture = {{"driver", "Vulkan"}, {"actions", {{{"eventId", 1}, {"actionId", 1}, {"name", "Draw"}}}}};

struct StartCase {
  std::string name;
  json server;
  std::function<void(HostSession &)> before;  // after setReplayHost and openCapture
  std::function<void(HostSession &, const json &reply)> check;
};

}  // namespace

TEST(ReplayHostStart, EveryBranchOfARemoteStart) {
  const std::string url = kHostUrl;
  const std::string lost = "Couldn't connect to remote server at " + url;
  const std::string retryNote = "Retrying capture transfer to remote host...";
  std::vector<StartCase> cases;

  // clang-format off
  cases.push_back({"copied and opened", {{"copy", {{{"path", "/remote/a.capture"}, {"progress", script({0, 0.5f, 1})}}}},
                                         {"openCapture", {{"progress", script({0, 0.5f, 1})}}}},
                   nullptr, [&](HostSession &s, const json &reply) {
    EXPECT_EQ(reply["result"], remoteReply(true));
    // The copy fills 0 to 0.35, the open 0.35 to 1: 0, 0.175, 0.35, then 0.35 again only when
    // 50 ms passed, 0.675 and 1; the final 1 comes after the watchdog's step.
    EXPECT_TRUE(progressFollowsThrottle(s.svc.notifications(),
                                        {0, 0.35f * 0.5f, 0.35f, 0.35f, 0.35f + 0.65f * 0.5f, 1}, s.lib, true));
    // Both "progress: 1.000" lines must appear, one before and one after the remote OpenCapture
    // return line.
    expectLinesInOrder(s.svc, {"[tavrix] tryReplay: attempting remote replay...\n",
                                            "[tavrix] Copying capture to remote host: " + url + "\n",
                                            "[tavrix] OpenCapture progress: 0.350\n",
                                            "[tavrix] Opening capture remotely: /remote/a.capture\n",
                                            "[tavrix] OpenCapture progress: 1.000\n",
                                            "[tavrix] Remote OpenCapture() returned, code=0\n",
                                            "[tavrix] OpenCapture progress: 1.000\n",
                                            "[tavrix] tryReplay succeeded remotely!\n"});
    // The number after # counts connections to the url, as the reconnect cases show with #2.
    std::vector<std::string> calls = s.lib.traceMatching("Remote.");
    ASSERT_GE(calls.size(), 3u);
    // With the ping third from the end and OpenCapture last, exactly one other Remote call lies
    // between them on connection 1.
    EXPECT_EQ(calls[calls.size() - 3].rfind("Remote.Ping " + url + "#1", 0), 0u) << "the ping before the copy";
    EXPECT_EQ(calls[calls.size() - 1], "Remote.OpenCapture " + url + "#1 /remote/a.capture proxy=4294967295 optimisation=2");
    // The remote replay answers queries; the keep-alive stays stopped while it is active.
    EXPECT_EQ(s.svc.request("getRootActions")["result"]["actions"][0]["name"], "Draw");
    // A 1500 ms window is longer than a second, so any running keep-alive would have pinged in it;
    // the false result shows it is stopped.
    const size_t pings = s.count("Remote.Ping");
    EXPECT_FALSE(s.waitTrace("Remote.Ping", pings + 1, 1500ms));
    // Closing it closes it on the host and lets the keep-alive run again.
    EXPECT_EQ(s.svc.request("closeCapture")["result"], json({{"closed", true}}));
    EXPECT_EQ(s.count("Remote.CloseCapture " + url + "#1"), 1u);
    // Closing a remote replay goes to the host only; no local Replay.Shutdown is traced.
    EXPECT_EQ(s.count("Replay.Shutdown"), 0u);
    EXPECT_TRUE(s.waitTrace("Remote.Ping", pings + 1));
  }});

  // The keep-alive's failed ping is awaited and its note cleared, so the check sees only what
  // tryReplay itself sent.
  cases.push_back({"ping failed, reconnected", {{"pingFails", true}}, [](HostSession &s) {
    ASSERT_TRUE(s.svc.waitNotifications("replayHostDisconnected", 1));  // the keep-alive saw it first
    s.svc.clearNotifications();
  }, [&](HostSession &s, const json &reply) {
    EXPECT_EQ(reply["result"], remoteReply(true));
    // No retry status note: the reconnect comes from the failed ping, not from a copy retry.
    EXPECT_EQ(statusNotes(s.svc), std::vector<std::string>{});
    expectLinesInOrder(s.svc, {"[tavrix] replay host ping before copy failed: Lost connection to " + url +
                                                "; reconnecting\n",
                                            "[tavrix] Copying capture to remote host: " + url + "\n"});
    // The broken connection #1 is shut down and the copy runs on the new connection #2.
    EXPECT_EQ(s.count("Remote.ShutdownConnection " + url + "#1"), 1u);
    EXPECT_EQ(s.count("Remote.CopyCaptureToRemote " + url + "#2"), 1u);
    EXPECT_EQ(s.count("Remote.Ping " + url + "#2"), 0u) << "the ping is not repeated";
    EXPECT_EQ(s.svc.request("getReplayHost")["result"]["connected"], true);
    // End of input with the remote replay open: closed on the host, then the connection goes.
    s.svc.closeStdin();
    EXPECT_EQ(s.svc.waitExit(), 0);
    std::vector<std::string> tail = s.lib.trace();
    ASSERT_GE(tail.size(), 4u);
    // The last four trace entries must be exactly these, in this order, after a clean exit with
    // code 0.
    EXPECT_EQ(std::vector<std::string>(tail.end() - 4, tail.end()),
              (std::vector<std::string>{"Remote.CloseCapture " + url + "#2", "Remote.ShutdownConnection " + url + "#2",
                                        "CaptureFile.Shutdown", "ShutdownReplay liveObjects=0"}));
  }});

  // The server starts healthy so setReplayHost and openCapture succeed; before then marks it down
  // and waits for the keep-alive to report it.
  cases.push_back({"ping failed, host gone", json::object(), [](HostSession &s) {
    s.setServers({{kHostUrl, {{"down", true}}}});
    ASSERT_TRUE(s.svc.waitNotifications("replayHostDisconnected", 1));
    s.svc.clearNotifications();
  }, [&](HostSession &s, const json &reply) {
    EXPECT_EQ(reply["result"], remoteReply(false, "Replay host connection lost before capture transfer: " + lost));
    EXPECT_TRUE(s.svc.notifications().empty());
    // The failed ping stops the start before any copy.
    EXPECT_EQ(s.count("Remote.CopyCaptureToRemote"), 0u);
    // The url stays, the connection does not: a later capture has no host.
    EXPECT_EQ(s.svc.request("getReplayHost")["result"], json({{"connected", false}}));
    std::string path = s.lib.addCaptureJson("again.capture", kCapture);
    // A later openCapture on the same session no longer marks the capture for remote replay, yet
    // tryReplay is still offered.
    json opened = s.svc.request("openCapture", {{"path", path}})["result"];
    EXPECT_FALSE(opened.contains("replayRemote"));
    EXPECT_EQ(opened["canTryReplay"], true);
  }});

  // The copy list gives one answer per attempt: an empty path first, then a real path with one
  // progress step.
  cases.push_back({"empty copy, retried", {{"copy", {"", {{"path", "/remote/b.capture"}, {"progress", script({0.5f})}}}}},
                   nullptr, [&](HostSession &s, const json &reply) {
    EXPECT_EQ(reply["result"], remoteReply(true));
    EXPECT_EQ(statusNotes(s.svc), std::vector<std::string>{retryNote});
    expectLinesInOrder(s.svc, {"[tavrix] CopyCaptureToRemote returned an empty path; reconnecting replay "
                                            "host and retrying once\n",
                                            "[tavrix] Opening capture remotely: /remote/b.capture\n"});
    EXPECT_EQ(s.count("Remote.CopyCaptureToRemote " + url + "#1"), 1u);
    EXPECT_EQ(s.count("Remote.CopyCaptureToRemote " + url + "#2"), 1u);
    // One copy on each connection, and the open uses the path returned on connection 2.
    EXPECT_EQ(s.count("Remote.OpenCapture " + url + "#2 /remote/b.capture"), 1u);
  }});

  // acceptFirst 1 lets only the first connection in, so the reconnect after the empty copy is
  // refused.
  cases.push_back({"empty copy, reconnect refused", {{"copy", {""}}, {"acceptFirst", 1}}, nullptr,
                   [&](HostSession &s, const json &reply) {
    EXPECT_EQ(reply["result"],
              remoteReply(false, "CopyCaptureToRemote returned an empty path and replay host reconnect failed: " + lost));
    // No retry note, since the retry never started; the host is left disconnected.
    EXPECT_EQ(statusNotes(s.svc), std::vector<std::string>{});
    EXPECT_EQ(s.svc.request("getReplayHost")["result"], json({{"connected", false}}));
  }});

  cases.push_back({"empty copy twice", {{"copy", {""}}}, nullptr, [&](HostSession &s, const json &reply) {
    EXPECT_EQ(reply["result"], remoteReply(false, "CopyCaptureToRemote returned an empty path."));
    EXPECT_EQ(statusNotes(s.svc), std::vector<std::string>{retryNote});
    // Both attempts got an empty path, as the count of two shows.
    EXPECT_EQ(s.count("Remote.CopyCaptureToRemote"), 2u) << "no third attempt";
    // The new connection is healthy and watched again.
    EXPECT_TRUE(s.waitTrace("Remote.Ping " + url + "#2", 1));
  }});

  // A non-zero code from the host's open makes the reply carry the host's message as replayError.
  cases.push_back({"open failed on the host", {{"openCapture", {{"code", 5}, {"message", "GPU lost on host"}}}}, nullptr,
                   [&](HostSession &s, const json &reply) {
    EXPECT_EQ(reply["result"], remoteReply(false, "GPU lost on host"));
    EXPECT_TRUE(s.svc.waitStderr("[tavrix] Remote OpenCapture() returned, code=5\n"));
    const size_t pings = s.count("Remote.Ping");
    EXPECT_TRUE(s.waitTrace("Remote.Ping", pings + 1)) << "the keep-alive runs again";
    // After the failed open no replay is active, so frame queries fail with -1.
    EXPECT_EQ(s.svc.request("setFrameEvent", {{"eventId", 1}})["error"]["code"], -1);
  }});

  cases.push_back({"local capture gone", json::object(), [](HostSession &s) {
    // The capture file is removed after openCapture succeeded, so only tryReplay sees it missing.
    std::filesystem::remove(s.lib / "frame.capture");
  }, [&](HostSession &s, const json &reply) {
    EXPECT_EQ(reply["error"], json({{"code", -3},
                                    {"message", "Local capture path does not exist for remote replay: " +
                                                    (s.lib / "frame.capture").string()}}));
    EXPECT_EQ(s.count("Remote.CopyCaptureToRemote"), 0u);
  }});

  cases.push_back({"copy raised", {{"copy", {{{"throw", "disk full"}}}}}, nullptr, [&](HostSession &s, const json &reply) {
    // A raised copy failure becomes a request error with code -999 and an "Exception: " prefix
    // rather than a replayError result.
    EXPECT_EQ(reply["error"], json({{"code", -999}, {"message", "Exception: disk full"}}));
    // The host stays watched after a raised failure.
    const size_t pings = s.count("Remote.Ping");
    EXPECT_TRUE(s.waitTrace("Remote.Ping", pings + 1));
    EXPECT_EQ(s.svc.request("getReplayHost")["result"]["connected"], true);
  }});
  // clang-format on

  std::vector<std::unique_ptr<HostSession>> sessions;
  // Every session gets its own library directory and service; tryReplay goes out with sendLine,
  // which does not wait, so all starts run before any reply is read.
  for (const StartCase &c : cases) {
    sessions.push_back(std::make_unique<HostSession>(json{{kHostUrl, c.server}}));
    HostSession &s = *sessions.back();
    // value("url", "") turns a missing url into an empty string, so a failed setReplayHost shows
    // as a mismatch instead of a thrown exception.
    EXPECT_EQ(s.setHost()["result"].value("url", ""), url) << c.name;
    std::string path = s.lib.addCaptureJson("frame.capture", kCapture);
    EXPECT_EQ(s.svc.request("openCapture", {{"path", path}})["result"]["replayRemote"], true) << c.name;
    // before runs after the host is set and the capture opened, just before tryReplay is sent.
    if (c.before) c.before(s);
    s.svc.sendLine(json{{"id", 50}, {"method", "tryReplay"}}.dump());
  }
  // Replies are read in case order; SCOPED_TRACE labels each failure with its case name.
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    cases[i].check(*sessions[i], sessions[i]->svc.waitReply());
    sessions[i]->expectNoAnomalies();
  }
}

// A local replay is closed before another host is selected or the host is dropped.
TEST(ReplayHostStart, SelectingOrDroppingAHostClosesALocalReplay) {
  std::vector<std::unique_ptr<HostSession>> sessions;
  // Session 0 never sets a host; session 1 tries one that is refused; both starts end up local.
  for (int i = 0; i < 2; i++) {
    sessions.push_back(std::make_unique<HostSession>(json{{kHostUrl, json::object()}}));
    HostSession &s = *sessions.back();
    if (i == 1) s.setHost("no-such-host");  // refused: the local path is taken
    s.svc.request("openCapture", {{"path", s.lib.addCaptureJson("frame.capture", kCapture)}});
    s.svc.sendLine(json{{"id", 50}, {"method", "tryReplay"}}.dump());
  }
  // Both replies must report a local replay before the host changes below are meaningful.
  for (auto &s : sessions) ASSERT_EQ(s->svc.waitReply()["result"], json({{"replay", true}, {"replayRemote", false}}));

  HostSession &selecting = *sessions[0];
  EXPECT_EQ(selecting.setHost()["result"]["connected"], true);
  std::vector<std::string> trace = selecting.lib.trace();
  auto shutdown = std::find(trace.begin(), trace.end(), "Replay.Shutdown");
  auto connect = std::find(trace.begin(), trace.end(), "CreateRemoteServerConnection " + kHostUrl + " code=0");
  // The local replay must be shut down before the new host connection is made.
  EXPECT_LT(shutdown, connect);
  // After selecting a host no replay is active, so frame queries fail with -1.
  EXPECT_EQ(selecting.svc.request("setFrameEvent")["error"]["code"], -1);

  HostSession &dropping = *sessions[1];
  EXPECT_EQ(dropping.svc.request("disconnectReplayHost")["result"], json({{"connected", false}}));
  // Dropping the refused host still shuts the local replay down, exactly once.
  EXPECT_EQ(dropping.count("Replay.Shutdown"), 1u);
  EXPECT_EQ(dropping.svc.request("setFrameEvent")["error"]["code"], -1);
}
