// Replay hosts: setReplayHost, getReplayHost, pingReplayHost and
// disconnectReplayHost, and the keep-alive that pings the host once a second.
#include <gtest/gtest.h>

#include <chrono>

#include "replay_host_support.h"

using namespace tavrix_test;

namespace {

const json kDisconnected = {{"connected", false}};

}  // namespace

TEST(ReplayHostMethods, AnswersWithoutAHost) {
  LibraryDir lib;
  ServiceClient svc;
  EXPECT_EQ(svc.request("setReplayHost", {{"url", kHostUrl}})["error"],
            json({{"code", -1}, {"message", "DLL not loaded. Call init first."}}));
  // The other three need no library.
  for (const char *method : {"getReplayHost", "pingReplayHost", "disconnectReplayHost"})
    EXPECT_EQ(svc.request(method, json::array())["result"], kDisconnected) << method;

  svc.init(lib.str());
  EXPECT_EQ(svc.request("setReplayHost")["error"], json({{"code", -2}, {"message", "url is required"}}));
  EXPECT_EQ(svc.request("setReplayHost", {{"url", ""}})["error"]["code"], -2);
  EXPECT_EQ(svc.request("setReplayHost", {{"url", 5}})["error"]["code"], -999);
  EXPECT_EQ(svc.request("setReplayHost", json::array())["error"]["code"], -999);
  EXPECT_TRUE(lib.traceMatching("CreateRemoteServerConnection").empty());
  EXPECT_TRUE(lib.traceMatching("Remote.").empty());

  LibraryDir noRemote("no-remote-server");
  ServiceClient other;
  other.init(noRemote.str());
  EXPECT_EQ(other.request("setReplayHost", {{"url", kHostUrl}})["error"],
            json({{"code", -3},
                  {"message", "Failed to connect replay host: RenderDoc remote server APIs are unavailable in the "
                              "loaded DLL."}}));
}

// A plain url is tried once; whatever the library handed out on a refusal is shut down.
TEST(ReplayHostMethods, RefusedConnectionLeavesNoHost) {
  struct Case {
    json server;  // null: the world names no such server
    std::string error;
  };
  const std::vector<Case> cases = {
      {nullptr, "Couldn't connect to remote server at " + kHostUrl},
      {{{"refuse", {{"code", 6}, {"message", "host unreachable"}}}}, "host unreachable"},
      {{{"refuse", {{"code", 1}}}}, "error code 1"},
      {{{"refuse", {{"code", 2}, {"message", ""}, {"withObject", true}}}}, ""},
      {{{"refuse", {{"code", 0}}}}, "error code 0"},  // success without a connection
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.server.dump());
    HostSession s(c.server.is_null() ? json::object() : json{{kHostUrl, c.server}});
    EXPECT_EQ(s.setHost()["error"], json({{"code", -3}, {"message", "Failed to connect replay host: " + c.error}}));
    EXPECT_EQ(s.count("CreateRemoteServerConnection"), 1u);
    EXPECT_EQ(s.count("GetDeviceProtocolController tcp"), 1u);
    EXPECT_TRUE(s.lib.traceMatching("Device.").empty());
    EXPECT_TRUE(s.svc.notifications().empty());
    EXPECT_EQ(s.svc.request("getReplayHost")["result"], kDisconnected);
    s.svc.closeStdin();
    EXPECT_EQ(s.svc.waitExit(), 0);
    EXPECT_EQ(s.lib.trace().back(), "ShutdownReplay liveObjects=0");
    const bool handedOut = c.server.is_object() && c.server["refuse"].value("withObject", false);
    EXPECT_EQ(s.count("Remote.ShutdownConnection"), handedOut ? 1u : 0u);
  }
}

TEST(ReplayHostMethods, SelectedHostIsDescribedAndKept) {
  // Slow calls: the keep-alive's first ping and the reply's two lists would overlap without the call lock.
  HostSession s(json{{kHostUrl,
                      {{"callDelayMs", 100},
                       {"localProxies", {"Vulkan", "D3D12"}},
                       {"remoteSupportedReplays", {"Vulkan"}}}},
                     {kPlainUrl, json::object()}});
  const json described = {{"connected", true},
                          {"url", kHostUrl},
                          {"protocol", "tcp"},
                          {"localProxies", {"Vulkan", "D3D12"}},
                          {"remoteSupportedReplays", {"Vulkan"}}};
  EXPECT_EQ(s.setHost()["result"], described);
  EXPECT_EQ(s.svc.request("getReplayHost")["result"], described);
  EXPECT_EQ(s.svc.request("pingReplayHost")["result"], described);
  // The same url while healthy: no new connection.
  EXPECT_EQ(s.setHost()["result"], described);
  EXPECT_EQ(s.count("CreateRemoteServerConnection"), 1u);
  EXPECT_TRUE(s.svc.notifications().empty());

  // Another url drops the first connection; empty lists are still there.
  const json plain = {
      {"connected", true}, {"url", kPlainUrl}, {"localProxies", json::array()}, {"remoteSupportedReplays", json::array()}};
  EXPECT_EQ(s.setHost(kPlainUrl)["result"], plain);
  EXPECT_EQ(s.count("Remote.ShutdownConnection " + kHostUrl + "#1"), 1u);
  EXPECT_EQ(s.svc.request("disconnectReplayHost")["result"], kDisconnected);
  EXPECT_EQ(s.svc.request("getReplayHost")["result"], kDisconnected);
  EXPECT_EQ(s.count("Remote.ShutdownConnection " + kPlainUrl + "#1"), 1u);

  // Nothing pings a host that is gone.
  std::vector<std::string> trace = s.lib.trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), "Remote.ShutdownConnection " + kPlainUrl + "#1");
  s.expectNoAnomalies();
  s.svc.request("shutdown");
  EXPECT_EQ(s.svc.waitExit(), 0);
  EXPECT_EQ(s.lib.trace().back(), "ShutdownReplay liveObjects=0");
}

TEST(ReplayHostMethods, OpenCaptureNamesTheHost) {
  HostSession s(json{{kHostUrl, json::object()}});
  struct Case {
    int support;
    json expected;
  };
  const std::string url = kHostUrl;
  const std::vector<Case> cases = {
      {2, {{"suggestRemote", true}, {"replayMessage", "Capture will be replayed remotely on " + url + "."}}},
      {0,
       {{"replayMessage",
         "Local replay is unsupported for this capture, but remote replay is configured on " + url + "."}}},
      {1, {{"replayMessage", "Capture is ready for remote replay on " + url + "."}}},
      {7, {{"replayMessage", "Capture is ready for remote replay on " + url + "."}}},
  };
  s.setHost();
  // The host's health does not matter: down, it is still the host.
  s.setServers({{kHostUrl, {{"down", true}}}});
  ASSERT_TRUE(s.svc.waitNotifications("replayHostDisconnected", 1));
  for (const Case &c : cases) {
    std::string path = s.lib.addCaptureJson("c.capture", {{"driver", "Vulkan"}, {"localReplaySupport", c.support}});
    json expected = c.expected;
    // clang-format off
    expected.update({{"path", path}, {"driver", "Vulkan"}, {"replay", false}, {"replayRemote", true},
                     {"replayHost", url}, {"canTryReplay", true}});
    // clang-format on
    EXPECT_EQ(s.svc.request("openCapture", {{"path", path}})["result"], expected) << c.support;
  }
  EXPECT_EQ(s.svc.stderrText().find("deferring OpenCapture"), std::string::npos);
}

// The keep-alive notices a host that went away within about a second, tells the
// client once and ends; an explicit ping tells only when it finds the host healthy.
TEST(ReplayHostKeepAlive, NoticesALostHostAndStartsAgainAfterClose) {
  HostSession s(json{{kHostUrl, json::object()}});
  ASSERT_EQ(s.setHost()["result"]["connected"], true);
  // Two pings: the keep-alive is in its one-second step when the host goes.
  ASSERT_TRUE(s.waitTrace("Remote.Ping", 2));

  // The first ping that sees the change fails (one already on its way may still see the old world).
  const size_t before = s.count("Remote.Ping");
  s.setServers({{kHostUrl, {{"down", true}, {"pingError", {{"code", 6}, {"message", "host went away"}}}}}});
  ASSERT_TRUE(s.svc.waitNotifications("replayHostDisconnected", 1));
  EXPECT_LE(s.count("Remote.Ping"), before + 2);
  EXPECT_EQ(s.svc.notifications("replayHostDisconnected"),
            std::vector<json>{disconnectedNote(kHostUrl, "host went away")});
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] replay host keep-alive ping failed: host went away\n"));
  const json lostHost = {{"connected", false}, {"url", kHostUrl}, {"protocol", "tcp"}};
  EXPECT_EQ(s.svc.request("getReplayHost")["result"], lostHost);

  // Already unhealthy: no second note.
  s.svc.clearNotifications();
  EXPECT_EQ(s.svc.request("pingReplayHost")["result"], lostHost);
  EXPECT_TRUE(s.svc.notifications().empty());

  // Back up: healthy again, but the ended keep-alive is not restarted by a ping.
  s.setServers({{kHostUrl, json::object()}});
  EXPECT_EQ(s.svc.request("pingReplayHost")["result"]["connected"], true);
  const size_t pings = s.count("Remote.Ping");

  // Lost again, found by the explicit ping: one note before its reply, then none.
  s.setServers({{kHostUrl, {{"pingFails", true}}}});
  EXPECT_EQ(s.svc.request("pingReplayHost")["result"], lostHost);
  EXPECT_EQ(s.svc.notifications(), std::vector<json>{disconnectedNote(kHostUrl, "Lost connection to " + kHostUrl)});
  EXPECT_EQ(s.svc.request("pingReplayHost")["result"], lostHost);
  EXPECT_EQ(s.svc.notifications().size(), 1u);
  EXPECT_EQ(s.count("Remote.Ping"), pings + 2) << "only the explicit pings";

  // Healthy and closed: closeCapture starts the keep-alive again, which finds the next loss.
  s.setServers({{kHostUrl, json::object()}});
  EXPECT_EQ(s.svc.request("pingReplayHost")["result"]["connected"], true);
  EXPECT_EQ(s.svc.request("closeCapture")["result"], json({{"closed", true}}));
  s.svc.clearNotifications();
  s.setServers({{kHostUrl, {{"pingFails", true}}}});
  ASSERT_TRUE(s.svc.waitNotifications("replayHostDisconnected", 1));
  EXPECT_GE(s.count("Remote.Ping"), pings + 4);
  EXPECT_EQ(s.count("Remote.ShutdownConnection"), 0u);
  s.expectNoAnomalies();
  s.svc.request("shutdown");
  EXPECT_EQ(s.svc.waitExit(), 0);
}

// A ping that raises instead of answering is a failed ping like any other.
TEST(ReplayHostKeepAlive, RaisedPingFailureIsAFailedPing) {
  HostSession s(json{{kHostUrl, {{"pingFailAfter", 1}, {"pingError", {{"throw", "socket closed"}}}}}});
  s.setHost();
  ASSERT_TRUE(s.svc.waitNotifications("replayHostDisconnected", 1));
  EXPECT_EQ(s.svc.notifications("replayHostDisconnected"),
            std::vector<json>{disconnectedNote(kHostUrl, "socket closed")});
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] replay host keep-alive ping failed: socket closed\n"));
  EXPECT_EQ(s.svc.request("getReplayHost")["result"]["connected"], false);
  EXPECT_EQ(s.svc.request("getVersion")["result"]["version"], "1.40-standin");
  // Raised on the request thread, it is the request's failure.
  EXPECT_EQ(s.svc.request("pingReplayHost")["error"], json({{"code", -999}, {"message", "Exception: socket closed"}}));
  s.svc.request("shutdown");
  EXPECT_EQ(s.svc.waitExit(), 0);
}

// Stopping waits at most for the rest of the keep-alive's one-second step.
TEST(ReplayHostKeepAlive, DisconnectWaitsAtMostOneStep) {
  HostSession s(json{{kHostUrl, json::object()}});
  s.setHost();
  for (int i = 0; i < 3; i++) {
    // The keep-alive sees the stop at the end of its step: at most the ping already on its way follows.
    const size_t before = s.count("Remote.Ping");
    EXPECT_EQ(s.svc.request("disconnectReplayHost")["result"], kDisconnected);
    EXPECT_LE(s.count("Remote.Ping"), before + 1);
    s.setHost();
  }
  s.expectNoAnomalies();
}

// The device path: 20 attempts 500 ms apart, the device's server started after
// a network failure, 20 more. The cases run side by side, so the test pays the
// longest schedule (40 attempts, about 20 seconds) once.
TEST(ReplayHostConnect, DeviceUrlsFollowTheRetrySchedule) {
  const json protocols = json::array(
      {{{"protocol", "simdev"}, {"devices", {{{"id", "phone1"}}}}},
       {{"protocol", "failstart"}, {"startRemoteServer", {{"code", 1}, {"message", "adb missing"}}}},
       {{"protocol", "warnstart"}, {"startRemoteServer", {{"code", 1}, {"message", "adb warning"}, {"starts", true}}}},
       {{"protocol", "nodev"}, {"controller", false}}});
  const std::string started = "Starting or reusing remote server on device...";
  const std::string connecting = "Connecting to remote server...";
  struct Case {
    std::string url;
    json server;
    // clang-format off
    json reply;                        // the result, or the error
    size_t attempts;
    std::vector<std::string> notes;    // launchCaptureStatus messages
    std::string line;                  // a line standard error must hold
    // clang-format on
  };
  auto failed = [](const std::string &error) {
    return json{{"code", -3}, {"message", "Failed to connect replay host: " + error}};
  };
  auto host = [](const std::string &url, const std::string &protocol) {
    // clang-format off
    return json{{"connected", true}, {"url", url}, {"protocol", protocol},
                {"localProxies", json::array()}, {"remoteSupportedReplays", json::array()}};
    // clang-format on
  };
  const std::vector<Case> cases = {
      {"simdev://soon", {{"acceptAfter", 2}}, host("simdev://soon", "simdev"), 3, {}, ""},
      {"simdev://phone1", {{"needsStart", true}}, host("simdev://phone1", "simdev"), 21, {started, connecting}, ""},
      {"simdev://broken",
       {{"refuse", {{"code", 1}, {"message", "device offline"}}}},
       failed("device offline"),
       20,
       {},
       "[tavrix] Not calling StartRemoteServer(simdev://broken) because CreateRemoteServerConnection returned "
       "device offline\n"},
      {"failstart://x",
       {{"needsStart", true}},
       failed("adb missing; Couldn't connect to remote server at failstart://x"),
       40,
       {started, connecting},
       "[tavrix] StartRemoteServer(failstart://x) returned adb missing; retrying connection anyway\n"},
      {"warnstart://x",
       {{"needsStart", true}, {"acceptAfter", 1}},
       host("warnstart://x", "warnstart"),
       22,
       {started, connecting},
       "[tavrix] StartRemoteServer(warnstart://x) returned adb warning; retrying connection anyway\n"},
      {"nodev://x", {{"needsStart", true}}, failed("Couldn't connect to remote server at nodev://x"), 1, {}, ""},
  };

  json servers = json::object();
  for (const Case &c : cases) servers[c.url] = c.server;
  std::vector<std::unique_ptr<HostSession>> sessions;
  for (const Case &c : cases) {
    sessions.push_back(std::make_unique<HostSession>(servers, json{{"deviceProtocols", protocols}}));
    sessions.back()->svc.sendLine(json{{"id", 7}, {"method", "setReplayHost"}, {"params", {{"url", c.url}}}}.dump());
  }
  for (size_t i = 0; i < cases.size(); i++) {
    const Case &c = cases[i];
    HostSession &s = *sessions[i];
    SCOPED_TRACE(c.url);
    json reply = s.svc.waitReply();
    EXPECT_EQ(reply.contains("error") ? reply["error"] : reply["result"], c.reply);
    EXPECT_EQ(s.count("CreateRemoteServerConnection"), c.attempts);
    std::vector<std::string> notes;
    for (const json &n : s.svc.notifications("launchCaptureStatus")) notes.push_back(n["params"]["message"]);
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(s.count("Device.StartRemoteServer"), c.notes.empty() ? 0u : 1u);
    EXPECT_EQ(s.count("Device.GetDevices"), c.url.rfind("nodev", 0) == 0 ? 0u : 1u);
    if (!c.line.empty()) {
      EXPECT_TRUE(s.svc.waitStderr(c.line)) << s.svc.stderrText();
    }
    s.expectNoAnomalies();
  }
}
