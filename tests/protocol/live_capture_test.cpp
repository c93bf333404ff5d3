// Live capture: discovery, launch and attach, triggering and copying captures,
// and the session's description and end, against the stand-in's targets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>

#include "service_client.h"
#include "special_nodes.h"

using namespace tavrix_test;
namespace fs = std::filesystem;

namespace {

// A local program that registers its API, meets a busy client, and writes a capture.
json gameTarget() {
  return {{"ident", 1001},
          {"executable", "/opt/game/game"},
          {"name", "game"},
          {"api", "Vulkan"},
          {"pid", 4242},
          {"messages",
           {{{"type", "RegisterAPI"}, {"api", "Vulkan"}},
            {{"type", "RegisterAPI"}, {"api", ""}},
            {{"type", "Busy"}, {"client", "other-editor"}},
            {{"type", 99}},
            {{"type", "NewCapture"}, {"afterMs", 20}}}}};
}

json localWorld(const std::vector<json> &targets) { return {{"targets", {{"", json(targets)}}}}; }

struct LiveService {
  LibraryDir lib;
  ServiceClient svc;

  explicit LiveService(const json &world, const std::string &variant = "full") : lib(variant, world) {
    svc.init(lib.str());
  }

  json result(const std::string &method, const json &params = json::object()) {
    svc.clearNotifications();
    json reply = svc.request(method, params);
    if (!reply.contains("result")) ADD_FAILURE() << method << ": " << reply.dump();
    return reply.value("result", json());
  }
  json error(const std::string &method, const json &params = json::object()) {
    svc.clearNotifications();
    json reply = svc.request(method, params);
    if (!reply.contains("error")) ADD_FAILURE() << method << " succeeded: " << reply.dump();
    return reply.value("error", json());
  }
  // The status notes of the last request, in order.
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const json &n : svc.notifications("launchCaptureStatus")) out.push_back(n["params"]["message"]);
    return out;
  }
  size_t traceCount(const std::string &prefix) const { return lib.traceMatching(prefix).size(); }
};

json launchGame(LiveService &s, const std::string &captureTemplate = {}) {
  return s.result("launchCapture", {{"executable", "/opt/game/game"},
                                    {"workingDir", "/opt/game"},
                                    {"cmdLine", "--level 3"},
                                    {"captureFileTemplate", captureTemplate}});
}

const json kGameSession = {{"target", "game"}, {"local", true}, {"pid", 4242}, {"ident", 1001}, {"api", "Vulkan"}};

}  // namespace

TEST(LiveCaptureSession, WithoutSessionOrLibrary) {
  ServiceClient svc;
  EXPECT_EQ(svc.request("listCaptureTargets")["result"], json({{"targets", json::array()}}));
  EXPECT_EQ(svc.request("listAttachTargets", {{"url", 5}})["result"], json({{"targets", json::array()}}));
  EXPECT_EQ(svc.request("launchCapture", {{"executable", "x"}})["error"],
            json({{"code", -1}, {"message", "DLL not loaded. Call init first."}}));
  EXPECT_EQ(svc.request("attachCapture", {{"pid", 1}})["error"],
            json({{"code", -1}, {"message", "DLL not loaded. Call init first."}}));
  json reply = svc.request("getLiveTarget");
  EXPECT_TRUE(reply.contains("result") && reply["result"].is_null()) << reply.dump();
  for (int i = 0; i < 2; i++) EXPECT_EQ(svc.request("disconnectLiveTarget")["result"], json({{"disconnected", true}}));
  // No parameter is read without a session.
  EXPECT_EQ(svc.request("triggerCapture", {{"delaySeconds", "soon"}})["error"],
            json({{"code", -1}, {"message", "No live target is connected. Launch or attach first."}}));
}

TEST(LiveCaptureDiscovery, ListsLocalTargetsThatAnswer) {
  json targets = {
      {{"ident", 7}, {"name", "seventh"}, {"api", ""}, {"pid", 70}},
      {{"ident", 3}, {"name", "third"}, {"api", "D3D12"}, {"pid", 30}, {"busyClient", "other-editor"}},
      {{"ident", 4}, {"name", "refuses"}, {"connect", "refuse"}},
      {{"ident", 5}, {"name", "forced only"}, {"connect", "force"}},
  };
  json remote = json::array({{{"ident", 12}, {"name", "remote"}, {"pid", 9}}});
  LiveService s(json{{"targets", {{"", targets}, {"simdev://d1", remote}}}});
  // clang-format off
  EXPECT_EQ(s.result("listAttachTargets"),
            json({{"targets",
                   {{{"url", ""}, {"ident", 3}, {"pid", 30}, {"target", "third"}, {"api", "D3D12"},
                     {"busyClient", "other-editor"}},
                    {{"url", ""}, {"ident", 7}, {"pid", 70}, {"target", "seventh"}, {"api", ""}}}}}));
  // clang-format on
  EXPECT_EQ(s.lib.traceMatching("CreateTargetControl"),
            (std::vector<std::string>{"CreateTargetControl #3 client=tavrix force=0 accepted",
                                      "CreateTargetControl #4 client=tavrix force=0 refused",
                                      "CreateTargetControl #5 client=tavrix force=0 refused",
                                      "CreateTargetControl #7 client=tavrix force=0 accepted"}));
  EXPECT_EQ(s.traceCount("TargetControl.Shutdown"), 2u);
  EXPECT_EQ(s.result("listAttachTargets", {{"url", "simdev://d1"}}),
            json({{"targets", {{{"url", "simdev://d1"}, {"ident", 12}, {"pid", 9}, {"target", "remote"}, {"api", ""}}}}}));
  EXPECT_EQ(s.error("listAttachTargets", {{"url", 5}})["code"], -999);
  EXPECT_EQ(s.result("listAttachTargets", {{"url", "nowhere://x"}}), json({{"targets", json::array()}}));
}

// A raised call fails the list, and the connection it was made on is closed all the same.
TEST(LiveCaptureDiscovery, RaisedCallsStillCloseTheConnection) {
  LiveService s(json::object());
  for (const char *call : {"GetPID", "GetTarget", "GetAPI", "GetBusyClient"}) {
    SCOPED_TRACE(call);
    s.lib.setWorld(localWorld({{{"ident", 5}, {"name", "thrower"}, {"pid", 4500}, {"throw", {{call, "x"}}}}}));
    const size_t shutdowns = s.traceCount("TargetControl.Shutdown #5");
    EXPECT_EQ(s.error("listAttachTargets"), json({{"code", -999}, {"message", "Exception: x"}}));
    EXPECT_EQ(s.traceCount("TargetControl.Shutdown #5"), shutdowns + 1);
  }
  s.svc.request("shutdown");
  EXPECT_EQ(s.svc.waitExit(), 0);
  EXPECT_EQ(s.lib.traceMatching("ShutdownReplay"), std::vector<std::string>{"ShutdownReplay liveObjects=0"});
}

TEST(LiveCaptureLaunch, LocalLaunchTriggersAndCaptures) {
  LiveService s(localWorld({gameTarget()}));
  const std::string tmpl = (s.lib / "caps/deep/game").string();
  const std::string copyPath = (s.lib / "copies/sub/copy.rdc").string();

  EXPECT_EQ(launchGame(s, tmpl), kGameSession);
  EXPECT_EQ(s.notes(), (std::vector<std::string>{"Launching local program...", "Launching local target for capture...",
                                                 "Waiting for target control connection..."}));
  EXPECT_TRUE(fs::is_directory(s.lib / "caps/deep"));
  EXPECT_EQ(s.lib.traceMatching("ExecuteAndInject"),
            (std::vector<std::string>{"ExecuteAndInject /opt/game/game workingDir=/opt/game cmdLine=--level 3 template=" +
                                      tmpl + " env=0 options=vsync=1,fullscreen=1,mute=1,validation=0 wait=0"}));
  EXPECT_EQ(s.lib.traceMatching("CreateTargetControl"),
            (std::vector<std::string>{"CreateTargetControl #1001 client=tavrix force=1 accepted"}));
  EXPECT_EQ(s.result("getLiveTarget"), kGameSession);

  const std::vector<std::string> waitNotes = {"Waiting for capture to complete...", "Target initialised API: Vulkan",
                                              "Target is busy: other-editor"};
  struct Case {
    json params;
    std::vector<std::string> before;  // the notes before waitNotes
    std::string call;                 // the trace line of the trigger
    int frame;
  } cases[] = {
      {{{"localCopyPath", copyPath}}, {"Triggering capture..."}, "TriggerCapture #1001 frames=1", 1},
      // clang-format off
      {{{"trigger", "frame"}, {"frameNumber", 120}}, {"Queueing capture on frame 120..."},
       "QueueCapture #1001 frame=120 frames=1", 120},
      {{{"trigger", "delay"}, {"delaySeconds", 0.0004}}, {"Waiting before triggering capture...", "Triggering capture..."},
       "TriggerCapture #1001 frames=1", 1},
      // Waited as it stands, this delay would outlast the reply's bound.
      {{{"trigger", "delay"}, {"delaySeconds", -30}}, {"Waiting before triggering capture...", "Triggering capture..."},
       "TriggerCapture #1001 frames=1", 1},
      {{{"trigger", "delay"}, {"delaySeconds", -1e12}}, {"Waiting before triggering capture...", "Triggering capture..."},
       "TriggerCapture #1001 frames=1", 1},
      // clang-format on
      {{{"trigger", "sometime"}, {"frameNumber", 5}}, {"Triggering capture..."}, "TriggerCapture #1001 frames=1", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params.dump());
    size_t calls = s.traceCount("TargetControl.");
    json r = s.result("triggerCapture", c.params);
    std::vector<std::string> notes = c.before;
    notes.insert(notes.end(), waitNotes.begin(), waitNotes.end());
    EXPECT_EQ(s.notes(), notes);
    std::string path = tmpl + "_frame" + std::to_string(c.frame) + ".rdc";
    json expected = kGameSession;
    expected.update({{"capturePath", path}, {"frameNumber", c.frame}, {"local", true}});
    EXPECT_EQ(r, expected);
    EXPECT_EQ(json::parse(readFile(path)), json({{"driver", ""}, {"localReplaySupport", 1}}));
    std::vector<std::string> trace = s.lib.traceMatching("TargetControl.");
    ASSERT_GT(trace.size(), calls);
    EXPECT_EQ(trace[calls], "TargetControl." + c.call);
  }
  // A local capture leaves the copy path alone; only its folder is made.
  EXPECT_TRUE(fs::is_directory(s.lib / "copies/sub"));
  EXPECT_FALSE(fs::exists(copyPath));

  EXPECT_EQ(s.result("disconnectLiveTarget"), json({{"disconnected", true}}));
  EXPECT_EQ(s.traceCount("TargetControl.Shutdown #1001"), 1u);
  EXPECT_TRUE(s.result("getLiveTarget").is_null());
}

TEST(LiveCaptureTrigger, DelayWaitsAndCaptureMembersReplaceTheSessions) {
  json target = gameTarget();
  target["api"] = json::array({"Vulkan", ""});  // reports no API after the first answer
  target["messages"] = {{{"type", "NewCapture"}, {"frame", 77}, {"api", "OpenGL"}, {"capture", {{"driver", "OpenGL"}}}}};
  LiveService s(localWorld({target}));
  launchGame(s);
  EXPECT_EQ(s.result("getLiveTarget"), kGameSession);  // the API recorded at launch

  auto start = std::chrono::steady_clock::now();
  json r = s.result("triggerCapture", {{"trigger", "delay"}, {"delaySeconds", 0.3}});
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  std::string path = s.lib.str() + "/captures/game_frame77.rdc";
  json expected = kGameSession;
  // The library names the capture below its own folder, as the system spells that.
  expected.update({{"capturePath", serviceSeesPath(s.lib.path()) + "/captures/game_frame77.rdc"},
                   {"frameNumber", 77},
                   {"local", true},
                   {"api", "OpenGL"}});
  EXPECT_EQ(r, expected);
  EXPECT_EQ(json::parse(readFile(path)), json({{"driver", "OpenGL"}}));

  // Nothing is triggered when a parameter has the wrong type.
  size_t triggers = s.traceCount("TargetControl.TriggerCapture");
  for (json bad : {json{{"delaySeconds", "3"}}, json{{"delaySeconds", true}}, json{{"frameNumber", "1"}},
                   json{{"trigger", 1}}, json{{"localCopyPath", false}}})
    EXPECT_EQ(s.error("triggerCapture", bad)["code"], -999) << bad.dump();
  EXPECT_EQ(s.traceCount("TargetControl.TriggerCapture"), triggers);

  s.lib.write("blocker", "a file");
  EXPECT_EQ(s.error("triggerCapture", {{"localCopyPath", (s.lib / "blocker/copy.rdc").string()}}),
            json({{"code", -2}, {"message", "Failed to create local copy directory: Not a directory"}}));
  EXPECT_EQ(s.error("triggerCapture", {{"localCopyPath", (s.lib / "copy.rdc").string() + std::string(1, '\0')}}),
            json({{"code", -2}, {"message", "Failed to create local copy directory: Invalid argument"}}));
}

TEST(LiveCaptureTrigger, TargetThatDisconnectsEndsTheWait) {
  json target = gameTarget();
  target["messages"] = {{{"type", "RegisterAPI"}, {"api", "Vulkan"}}, {{"type", "Disconnected"}, {"afterMs", 50}}};
  json remoteCapture = gameTarget();
  remoteCapture["ident"] = 1002;
  remoteCapture["executable"] = "/opt/game/remote-writer";
  remoteCapture["messages"] = {{{"type", "NewCapture"}, {"local", false}}};
  LiveService s(localWorld({target, remoteCapture}));
  launchGame(s);
  // The wait would otherwise last 90 seconds, far past the reply's bound.
  EXPECT_EQ(s.error("triggerCapture"),
            json({{"code", -3}, {"message", "Timed out waiting for the target to produce a capture."}}));
  EXPECT_EQ(s.notes(), (std::vector<std::string>{"Triggering capture...", "Waiting for capture to complete...",
                                                 "Target initialised API: Vulkan"}));
  // A lost target stays in the session until it is cleared.
  EXPECT_EQ(s.result("getLiveTarget"), kGameSession);

  // A capture on another machine needs a remote server to copy it from.
  s.result("launchCapture", {{"executable", "/opt/game/remote-writer"}});
  EXPECT_EQ(s.error("triggerCapture", {{"localCopyPath", (s.lib / "copy.rdc").string()}}),
            json({{"code", -4},
                  {"message", "Remote capture completed but no remote server connection is available for file copy."}}));
  EXPECT_EQ(s.result("getLiveTarget")["ident"], 1002);
}

TEST(LiveCaptureLaunch, FailuresAndWhatTheyLeave) {
  json failing = {{"ident", 2001}, {"executable", "/opt/fails"}, {"launch", {{"code", 5}, {"message", "no GPU"}}}};
  json silent = {{"ident", 2002}, {"executable", "/opt/silent"}, {"launch", {{"code", 7}}}};
  json throwing = {{"ident", 2003}, {"executable", "/opt/throws"}, {"throw", {{"ExecuteAndInject", "launcher crashed"}}}};
  json nameless = {{"ident", 2004}, {"executable", "/opt/nameless"}, {"throw", {{"GetTarget", "target went away"}}}};
  LiveService s(localWorld({gameTarget(), failing, silent, throwing, nameless}));
  s.lib.write("blocker", "a file");

  // Failures before the previous session is ended leave it as it was.
  launchGame(s);
  struct Early {
    json params;
    json error;
  } early[] = {
      {{{"workingDir", "/opt"}}, {{"code", -3}, {"message", "executable is required"}}},
      {{{"executable", "/opt/game/game"}, {"captureFileTemplate", (s.lib / "blocker/x/cap").string()}},
       {{"code", -4}, {"message", "Failed to create capture output directory: Not a directory"}}},
      // Cut at its NUL, the template would name another place.
      {{{"executable", "/opt/game/game"}, {"captureFileTemplate", std::string("/tmp/cap\0x", 10)}},
       {{"code", -4}, {"message", "Failed to create capture output directory: Invalid argument"}}},
  };
  for (const Early &c : early) EXPECT_EQ(s.error("launchCapture", c.params), c.error);
  EXPECT_EQ(s.error("launchCapture", {{"executable", 3}})["code"], -999);
  EXPECT_EQ(s.result("getLiveTarget"), kGameSession);

  // Later failures leave no session, and release what the attempt made.
  struct Late {
    std::string executable;
    json error;
  } late[] = {
      {"/opt/fails", {{"code", -7}, {"message", "Launch failed: no GPU"}}},
      {"/opt/silent", {{"code", -7}, {"message", "Launch failed: error code 7"}}},
      {"/opt/missing", {{"code", -7}, {"message", "Launch failed: Couldn't launch /opt/missing"}}},
      {"/opt/throws", {{"code", -12}, {"message", "launcher crashed"}}},
      {"/opt/nameless", {{"code", -12}, {"message", "target went away"}}},
      // Cut at its NUL it would launch the game: it names no program, as a missing one.
      {std::string("/opt/game/game\0", 15), {{"code", -7}, {"message", "Launch failed: File not found: " + std::string("/opt/game/game\0", 15)}}},
  };
  for (const Late &c : late) {
    SCOPED_TRACE(c.executable);
    launchGame(s);
    EXPECT_EQ(s.error("launchCapture", {{"executable", c.executable}}), c.error);
    EXPECT_TRUE(s.result("getLiveTarget").is_null());
  }
  EXPECT_EQ(s.traceCount("TargetControl.Shutdown #1001"), s.traceCount("CreateTargetControl #1001"));
  EXPECT_EQ(s.traceCount("TargetControl.Shutdown #2004"), 1u);
  EXPECT_EQ(s.traceCount("ExecuteAndInject /opt/game/game"), std::size(late) + 1);  // one launchGame per late case
  json nulDir = {{"executable", "/opt/game/game"}, {"workingDir", std::string("/opt\0", 5)}};
  EXPECT_EQ(s.error("launchCapture", nulDir),
            json({{"code", -7}, {"message", "Launch failed: File not found: " + std::string("/opt\0", 5)}}));
}

TEST(LiveCaptureLaunch, MissingEntryPoints) {
  LiveService noControl(localWorld({gameTarget()}), "no-target-control");
  LiveService noLaunch(localWorld({gameTarget()}), "no-launch");
  EXPECT_EQ(noControl.error("launchCapture", {{"executable", "/opt/game/game"}}),
            json({{"code", -2}, {"message", "Required RenderDoc launch APIs are unavailable."}}));
  EXPECT_EQ(noLaunch.error("launchCapture", {{"url", "host:1"}, {"executable", "/opt/game/game"}}),
            json({{"code", -2}, {"message", "Required RenderDoc launch APIs are unavailable."}}));
  EXPECT_EQ(noControl.error("attachCapture", {{"pid", 4242}}),
            json({{"code", -2}, {"message", "RenderDoc target control APIs are unavailable."}}));
  EXPECT_EQ(noLaunch.error("attachCapture", {{"pid", 4242}}),
            json({{"code", -3}, {"message", "pid is required for local attach capture."}}));
  EXPECT_EQ(noControl.result("listAttachTargets", {{"url", 5}}), json({{"targets", json::array()}}));
  EXPECT_EQ(noLaunch.result("listCaptureTargets"), json({{"targets", json::array()}}));
}

TEST(LiveCaptureAttach, LocalAttachAndItsFallbacks) {
  json unnamed = {{"ident", 3001}, {"name", ""}, {"api", ""}, {"pid", 555}};
  json anonymous = {{"ident", 3002}, {"name", ""}, {"api", "D3D11"}, {"pid", 0}, {"injectPid", 777}};
  json slow = {{"ident", 3003}, {"name", "slow"}, {"api", "Vulkan"}, {"pid", 888}, {"acceptAfterMs", 600}};
  json failing = {{"ident", 3004}, {"pid", 999}, {"launch", {{"code", 2}, {"message", "access denied"}}}};
  json throwing = {{"ident", 3005}, {"pid", 111}, {"throw", {{"InjectIntoProcess", "injector crashed"}}}};
  LiveService s(localWorld({unnamed, anonymous, slow, failing, throwing}));
  const std::string tmpl = (s.lib / "attached/caps/prog").string();

  EXPECT_EQ(s.result("attachCapture", {{"pid", 555}, {"ident", 9}, {"processName", "proc.exe"}, {"captureFileTemplate", tmpl}}),
            json({{"target", "proc.exe"}, {"local", true}, {"pid", 555}, {"ident", 0}}));
  EXPECT_EQ(s.notes(), (std::vector<std::string>{"Injecting into local process...", "Waiting for target control connection..."}));
  EXPECT_TRUE(fs::is_directory(s.lib / "attached/caps"));
  EXPECT_EQ(s.lib.traceMatching("InjectIntoProcess"),
            (std::vector<std::string>{"InjectIntoProcess 555 template=" + tmpl +
                                      " env=0 options=vsync=1,fullscreen=1,mute=1,validation=0 wait=0"}));
  EXPECT_EQ(s.lib.traceMatching("CreateTargetControl").back(), "CreateTargetControl #3001 client=tavrix force=1 accepted");

  // No name from the target nor the client: the pid; a pid the target no longer reports: the recorded one.
  EXPECT_EQ(s.result("attachCapture", {{"pid", 777}}),
            json({{"target", "777"}, {"local", true}, {"pid", 777}, {"ident", 0}, {"api", "D3D11"}}));
  EXPECT_EQ(s.result("getLiveTarget"), json({{"target", "777"}, {"local", true}, {"pid", 777}, {"ident", 0}, {"api", "D3D11"}}));

  // A target that answers only after a while is waited for.
  EXPECT_EQ(s.result("attachCapture", {{"pid", 888}}),
            json({{"target", "slow"}, {"local", true}, {"pid", 888}, {"ident", 0}, {"api", "Vulkan"}}));
  std::vector<std::string> tries = s.lib.traceMatching("CreateTargetControl #3003");
  EXPECT_GE(tries.size(), 3u);
  EXPECT_EQ(tries.back(), "CreateTargetControl #3003 client=tavrix force=1 accepted");

  // Failures before the clear keep the session; later ones end it.
  s.lib.write("blocker", "a file");
  struct Case {
    json params;
    json error;
    bool keepsSession;
  } cases[] = {
      {{{"pid", 0}, {"ident", 5}}, {{"code", -3}, {"message", "pid is required for local attach capture."}}, true},
      {{{"url", "host:1"}, {"pid", 5}}, {{"code", -4}, {"message", "ident is required for remote attach capture."}}, true},
      {{{"pid", 555}, {"captureFileTemplate", (s.lib / "blocker/c").string()}},
       {{"code", -5}, {"message", "Failed to create capture output directory: Not a directory"}},
       true},
      {{{"pid", "555"}}, {{"code", -999}}, true},
      {{{"pid", 999}}, {{"code", -9}, {"message", "Attach failed: access denied"}}, false},
      {{{"pid", 4}}, {{"code", -9}, {"message", "Attach failed: No process with pid 4"}}, false},
      {{{"pid", 111}}, {{"code", -13}, {"message", "injector crashed"}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params.dump());
    s.result("attachCapture", {{"pid", 555}});
    json e = s.error("attachCapture", c.params);
    if (c.error.size() == 1) e.erase("message");
    EXPECT_EQ(e, c.error);
    EXPECT_EQ(s.result("getLiveTarget").is_null(), !c.keepsSession);
  }
}

namespace {

// A remote device with a server on "devbox:39920", where a launch starts the
// program with ident 5001 and program 5002 already runs under capture.
json remoteWorld() {
  json launched = {{"ident", 5001},
                   {"name", "remote-game"},
                   {"api", "OpenGL ES"},
                   {"pid", 77},
                   {"messages", {{{"type", "NewCapture"}, {"capture", {{"driver", "OpenGL ES"}}}}}}};
  json running = {{"ident", 5002}, {"name", "running"}, {"pid", 78}};
  // clang-format off
  return {{"remoteServers", {{"devbox:39920", {{"executeAndInject", {{"ident", 5001}}}}},
                             {"failing:1", {{"executeAndInject", {{"code", 5}, {"message", "no such app"}}}}}}},
          {"targets", {{"devbox:39920", {launched, running}}}}};
  // clang-format on
}

// clang-format off
const json kRemoteSession = {{"target", "remote-game"}, {"local", false},       {"pid", 77},
                             {"ident", 5001},           {"api", "OpenGL ES"}, {"url", "devbox:39920"}};
// clang-format on

}  // namespace

TEST(LiveCaptureDiscovery, ListsDevicesOfEachProtocol) {
  json protocols = {
      {{"protocol", "simdev"},
       {"name", "simdevice"},
       {"devices",
        {{{"id", "d1"}, {"name", "Phone"}, {"supported", true}, {"multiplePrograms", true}},
         {{"id", "d2"}, {"supported", false}}}}},
      {{"protocol", "nodev"}, {"controller", false}, {"devices", {{{"id", "x"}}}}},
      {{"protocol", "other"}, {"devices", {{{"id", "o1"}, {"name", "Board"}}}}},
  };
  LiveService s(json{{"deviceProtocols", protocols}});
  // clang-format off
  EXPECT_EQ(s.result("listCaptureTargets"),
            json({{"targets",
                   {{{"protocol", "simdevice"}, {"url", "simdevice://d1"}, {"id", "d1"}, {"name", "Phone"},
                     {"supported", true}, {"supportsMultiplePrograms", true}},
                    {{"protocol", "simdevice"}, {"url", "simdevice://d2"}, {"id", "d2"}, {"name", "d2"},
                     {"supported", false}, {"supportsMultiplePrograms", false}},
                    {{"protocol", "other"}, {"url", "other://o1"}, {"id", "o1"}, {"name", "Board"},
                     {"supported", true}, {"supportsMultiplePrograms", false}}}}}));
}
// clang-format on

TEST(LiveCaptureRemote, LaunchTriggerAndCopyBack) {
  LiveService s(remoteWorld());
  const std::string tmpl = (s.lib / "local-caps/game").string();
  json launched = s.result("launchCapture", {{"url", "devbox:39920"},
                                             {"executable", "/data/game"},
                                             {"workingDir", "/data"},
                                             {"captureFileTemplate", tmpl}});
  EXPECT_EQ(launched, kRemoteSession);
  EXPECT_EQ(s.notes(), (std::vector<std::string>{"Connecting to remote device...", "Launching remote target for capture...",
                                                 "Waiting for target control connection..."}));
  EXPECT_TRUE(fs::is_directory(s.lib / "local-caps"));  // made locally although the program runs remotely
  EXPECT_EQ(s.traceCount("Remote.ExecuteAndInject devbox:39920#1 /data/game"), 1u);
  EXPECT_EQ(s.lib.traceMatching("CreateTargetControl"),
            (std::vector<std::string>{"CreateTargetControl devbox:39920#5001 client=tavrix force=1 accepted"}));

  // A remote capture needs a local path; the capture stays on the device.
  EXPECT_EQ(s.error("triggerCapture"), json({{"code", -4}, {"message", "localCopyPath is required for remote captures."}}));
  const std::string remotePath = s.lib.str() + "/remote-captures/remote-game_frame1.rdc";
  EXPECT_TRUE(fs::exists(remotePath));

  // An earlier capture at the path gives way to the copy.
  const std::string copyPath = (s.lib / "copies/remote.rdc").string();
  s.lib.write("copies/remote.rdc", "an earlier capture");
  json r = s.result("triggerCapture", {{"localCopyPath", copyPath}});
  json expected = kRemoteSession;
  expected.update({{"capturePath", copyPath}, {"frameNumber", 1}, {"local", false}});
  EXPECT_EQ(r, expected);
  EXPECT_EQ(s.notes(), (std::vector<std::string>{"Triggering capture...", "Waiting for capture to complete...",
                                                 "Copying capture back to the local machine..."}));
  EXPECT_EQ(json::parse(readFile(copyPath)), json({{"driver", "OpenGL ES"}}));
  // The library copies to a fresh name beside the path, renamed over it once the file is there.
  EXPECT_EQ(s.lib.traceMatching("Remote.CopyCaptureFromRemote"),
            std::vector<std::string>{"Remote.CopyCaptureFromRemote devbox:39920#1 " + serviceSeesPath(s.lib.path()) +
                                     "/remote-captures/remote-game_frame1.rdc " + copyPath + ".incoming0"});

  // A copy that did not arrive is not reported as done, whether or not an
  // earlier capture lies at the path, and that capture stays as it was.
  json world = remoteWorld();
  world["remoteServers"]["devbox:39920"]["copyFromRemoteFails"] = true;
  s.lib.setWorld(world);
  const std::string lostPath = (s.lib / "copies/lost.rdc").string();
  for (const std::string &path : {copyPath, lostPath})
    EXPECT_EQ(s.error("triggerCapture", {{"localCopyPath", path}}),
              json({{"code", -5}, {"message", "Failed to copy the capture to the local machine: " + path}}));
  EXPECT_EQ(json::parse(readFile(copyPath)), json({{"driver", "OpenGL ES"}}));
  std::vector<std::string> copies;
  for (const auto &entry : fs::directory_iterator(s.lib / "copies")) copies.push_back(entry.path().filename().string());
  EXPECT_EQ(copies, std::vector<std::string>{"remote.rdc"});
  EXPECT_EQ(s.result("getLiveTarget"), kRemoteSession);

  // When the server goes away the keep-alive says so and ends; the session stays.
  world["remoteServers"]["devbox:39920"]["down"] = true;
  s.lib.setWorld(world);
  EXPECT_TRUE(s.svc.waitStderr("[tavrix] live target keep-alive ping failed: Lost connection to devbox:39920\n"));
  // It pinged, never at the same time as another call.
  EXPECT_GE(s.traceCount("Remote.Ping devbox:39920#1"), 1u);
  EXPECT_EQ(s.traceCount("ANOMALY"), 0u);
  EXPECT_EQ(s.result("getLiveTarget"), kRemoteSession);
  EXPECT_TRUE(s.svc.notifications("replayHostDisconnected").empty());

  EXPECT_EQ(s.result("disconnectLiveTarget"), json({{"disconnected", true}}));
  EXPECT_EQ(s.traceCount("TargetControl.Shutdown devbox:39920#5001"), 1u);
  EXPECT_EQ(s.traceCount("Remote.ShutdownConnection devbox:39920#1"), 1u);
  EXPECT_TRUE(s.result("getLiveTarget").is_null());
}

// A copy-back renames the copy over localCopyPath, which would replace any
// entry there: a path that names something other than a regular file or
// nothing, a link included, is refused before anything is fetched, and the
// node stays as it was.
TEST(LiveCaptureRemote, CopyBackRefusesPathsThatNameNoRegularFile) {
  LiveService s(remoteWorld());
  ASSERT_TRUE(s.result("launchCapture", {{"url", "devbox:39920"}, {"executable", "/data/game"}}).is_object());
  const fs::path copies = s.lib / "copies";
  fs::create_directories(copies);
  std::vector<std::string> paths;  // the client's; the nodes' spelled as the service sees them
  std::vector<std::string> skipped;
  for (const SpecialNode &node : specialNodes(skipped)) {
    // Wine shows the Linux side's FIFOs, sockets and devices as such through
    // its drive Z:, but a symbolic link as what it leads to, a dangling one as
    // nothing: it cannot tell those from a file or a free name.
    if (serviceIsWindowsBuild() && (node.kind == NodeKind::LinkToFile || node.kind == NodeKind::DanglingLink)) {
      skipped.push_back(std::string("the ") + node.name + " case under wine: a host's symbolic link is seen as what it leads to");
      continue;
    }
    makeSpecialNode(copies, node);
    paths.push_back(serviceSeesPath(copies / node.name));
  }
  if (serviceIsWindowsBuild()) {
    // Windows' device names, in any folder.
    for (const std::string name : {"NUL", "COM1", "aux.rdc"}) paths.push_back(name);
    paths.push_back((copies / "con.rdc").string());
  }
  for (const std::string &why : skipped) std::cout << "[   NOTE   ] skipped " << why << "\n";
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    const fs::path local = path.rfind("Z:", 0) == 0 ? localPathOf(path) : fs::path(path);
    const NodeLook before = lookAtNode(local);
    const size_t copiesBefore = s.traceCount("Remote.CopyCaptureFromRemote");
    EXPECT_EQ(s.error("triggerCapture", {{"localCopyPath", path}}),
              json({{"code", -5}, {"message", "Failed to copy the capture to the local machine: not a regular file: " + path}}));
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"Triggering capture...", "Waiting for capture to complete..."}));
    EXPECT_EQ(s.traceCount("Remote.CopyCaptureFromRemote"), copiesBefore);
    EXPECT_TRUE(lookAtNode(local) == before);
    EXPECT_EQ(incomingFilesIn(copies), std::vector<std::string>{});
    EXPECT_EQ(incomingFilesIn(s.lib.path()), std::vector<std::string>{});
  }
  // Nothing was made in the service's working directory for a device name.
  if (serviceIsWindowsBuild()) {
    for (const char *name : {"NUL", "COM1", "aux.rdc"}) EXPECT_FALSE(fs::exists(s.lib / name)) << name;
  }
  // A path that names nothing yet still takes the copy.
  const std::string fresh = (copies / "fresh.rdc").string();
  EXPECT_EQ(s.result("triggerCapture", {{"localCopyPath", fresh}})["capturePath"], fresh);
  EXPECT_EQ(json::parse(readFile(fresh)), json({{"driver", "OpenGL ES"}}));
  EXPECT_EQ(s.result("getLiveTarget"), kRemoteSession);
}

// The copy may take long: what is put at localCopyPath meanwhile is looked at
// again before the rename, refused and left as it was, and the copy that
// arrived is removed.
TEST(LiveCaptureRemote, CopyBackRefusesANodePutAtThePathDuringTheCopy) {
  json world = remoteWorld();
  LiveService s(world);
  world["remoteServers"]["devbox:39920"]["copyFromRemoteHoldUntil"] = (s.lib / "release").string();
  s.lib.setWorld(world);
  ASSERT_TRUE(s.result("launchCapture", {{"url", "devbox:39920"}, {"executable", "/data/game"}}).is_object());
  const fs::path copies = s.lib / "copies";
  fs::create_directories(copies);
  std::vector<SpecialNode> nodes = {{NodeKind::Folder, "folder"}, {NodeKind::Fifo, "fifo"}};
  // Wine shows a dangling link as nothing.
  if (!serviceIsWindowsBuild()) nodes.push_back({NodeKind::DanglingLink, "dangling-link"});
  size_t held = 0;
  for (const SpecialNode &node : nodes) {
    const std::string path = (copies / node.name).string();
    SCOPED_TRACE(path);
    fs::remove(s.lib / "release");
    s.svc.clearNotifications();
    s.svc.sendLine(json{{"id", 40}, {"method", "triggerCapture"}, {"params", {{"localCopyPath", path}}}}.dump());
    ASSERT_TRUE(s.lib.waitTrace("CopyCaptureFromRemote wrote ", ++held, kWait));
    makeSpecialNode(copies, node);
    const NodeLook before = lookAtNode(path);
    s.lib.write("release", "");
    json reply = s.svc.waitReply();
    EXPECT_EQ(reply["error"], json({{"code", -5}, {"message", "Failed to copy the capture to the local machine: not a regular file: " + path}}));
    // The copy had begun: its note came before the refusal.
    EXPECT_EQ(s.notes(), (std::vector<std::string>{"Triggering capture...", "Waiting for capture to complete...",
                                                   "Copying capture back to the local machine..."}));
    EXPECT_TRUE(lookAtNode(path) == before);
    EXPECT_EQ(incomingFilesIn(copies), std::vector<std::string>{});
  }
  EXPECT_EQ(s.result("getLiveTarget"), kRemoteSession);
}

// Windows paths by their form, before and after a local replay start (which
// installs the crash filter). One outside the file systems (the device
// namespace, a device below "\\?\", a share itself) is no folder to make, so a
// capture template there is handed on as NUL is, and a copy-back onto it is
// refused as onto NUL; making the device namespace's folder used to end the
// service. The long-path form is a file's place like any other, and a
// share's file is tried.
TEST(LiveCaptureRemote, WindowsPathFormsBeforeAndAfterAReplayStart) {
  if (!serviceIsWindowsBuild()) GTEST_SKIP() << "Windows paths: the Windows build's";
  for (const bool replayStarted : {false, true}) {
    SCOPED_TRACE(replayStarted ? "after a replay start" : "without a replay");
    LiveService s(remoteWorld());
    if (replayStarted) {
      ASSERT_TRUE(s.result("openCapture", {{"path", s.lib.addCapture("session/frame.capture")}}).is_object());
      ASSERT_EQ(s.result("tryReplay")["replay"], true);
    }
    std::vector<std::string> skipped;
    for (const WindowsPathCase &c : windowsPathForms(s.lib.path(), "x.rdc", skipped)) {
      SCOPED_TRACE(c.path);
      fs::remove_all(s.lib / "ok");
      const json attach = {{"url", "devbox:39920"}, {"ident", 5002}, {"captureFileTemplate", c.path}};
      EXPECT_EQ(s.result("attachCapture", attach)["target"], "running");
      EXPECT_EQ(fs::is_directory(s.lib / "ok"), c.form == WindowsPathForm::LongPath);
      fs::remove_all(s.lib / "ok");
      const json launch = {{"url", "devbox:39920"}, {"executable", "/data/game"}, {"captureFileTemplate", c.path}};
      EXPECT_EQ(s.result("launchCapture", launch), kRemoteSession);
      EXPECT_EQ(fs::is_directory(s.lib / "ok"), c.form == WindowsPathForm::LongPath);
      fs::remove_all(s.lib / "ok");

      const size_t copies = s.traceCount("Remote.CopyCaptureFromRemote");
      s.svc.clearNotifications();
      json reply = s.svc.request("triggerCapture", {{"localCopyPath", c.path}});
      const std::string failed = "Failed to copy the capture to the local machine: ";
      if (c.form == WindowsPathForm::Outside) {
        EXPECT_EQ(reply["error"], json({{"code", -5}, {"message", failed + "not a regular file: " + c.path}}));
        EXPECT_EQ(s.notes(), (std::vector<std::string>{"Triggering capture...", "Waiting for capture to complete..."}));
        EXPECT_EQ(s.traceCount("Remote.CopyCaptureFromRemote"), copies);
      } else if (c.form == WindowsPathForm::LongPath) {
        EXPECT_EQ(reply["result"]["capturePath"], c.path) << reply.dump();
        EXPECT_EQ(json::parse(readFile(s.lib / "ok" / "x.rdc")), json({{"driver", "OpenGL ES"}}));
      } else {
        EXPECT_EQ(reply["error"], json({{"code", -5}, {"message", failed + c.path}}));
        EXPECT_EQ(s.traceCount("Remote.CopyCaptureFromRemote"), copies + 1);
      }
    }
    for (const std::string &why : skipped) std::cout << "[   NOTE   ] skipped " << why << "\n";
    EXPECT_EQ(s.result("getLiveTarget"), kRemoteSession);
  }
}

TEST(LiveCaptureRemote, AttachAndFailures) {
  LiveService s(remoteWorld());
  const std::string tmpl = (s.lib / "attach-caps/x").string();
  EXPECT_EQ(s.result("attachCapture", {{"url", "devbox:39920"}, {"ident", 5002}, {"pid", 3}, {"captureFileTemplate", tmpl}}),
            json({{"target", "running"}, {"local", false}, {"pid", 78}, {"ident", 5002}, {"url", "devbox:39920"}}));
  EXPECT_EQ(s.notes(), (std::vector<std::string>{"Connecting to remote device...", "Connecting to remote target..."}));
  EXPECT_TRUE(fs::is_directory(s.lib / "attach-caps"));

  struct Case {
    std::string method;
    json params;
    json error;
  } cases[] = {
      // clang-format off
      {"launchCapture", {{"url", "nowhere:1"}, {"executable", "/data/game"}},
       {{"code", -6}, {"message", "Failed to connect to remote device: Couldn't connect to remote server at nowhere:1"}}},
      {"launchCapture", {{"url", "failing:1"}, {"executable", "/data/game"}},
       {{"code", -7}, {"message", "Launch failed: no such app"}}},
      {"attachCapture", {{"url", "nowhere:1"}, {"ident", 5002}},
       {{"code", -7}, {"message", "Failed to connect to remote device: Couldn't connect to remote server at nowhere:1"}}},
      // clang-format on
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params.dump());
    s.result("attachCapture", {{"url", "devbox:39920"}, {"ident", 5002}});
    EXPECT_EQ(s.error(c.method, c.params), c.error);
    EXPECT_TRUE(s.result("getLiveTarget").is_null());
  }
  // Every connection made was released: the sessions' and the failed attempt's.
  EXPECT_EQ(s.traceCount("Remote.ShutdownConnection"), s.traceCount("CreateRemoteServerConnection devbox:39920 code=0") +
                                                           s.traceCount("CreateRemoteServerConnection failing:1 code=0"));
  EXPECT_EQ(s.traceCount("ANOMALY"), 0u);
}

// The one test that waits out the 15-second target-control wait: every such
// failure runs at once, each in its own service.
TEST(LiveCaptureSlow, TargetThatNeverAnswersFailsAfterFifteenSeconds) {
  json mute = {{"ident", 4001}, {"executable", "/opt/mute"}, {"pid", 41}, {"connect", "refuse"}};
  struct Case {
    std::string method;
    json params;
    json error;
  } cases[] = {
      // clang-format off
      {"launchCapture", {{"executable", "/opt/mute"}},
       {{"code", -8}, {"message", "Failed to connect to target control for launched process."}}},
      {"attachCapture", {{"pid", 41}},
       {{"code", -10}, {"message", "Failed to connect to target control for attached process."}}},
      {"attachCapture", {{"url", "devbox:39920"}, {"ident", 5003}},
       {{"code", -8}, {"message", "Failed to connect to the selected remote target."}}},
      // clang-format on
  };
  json world = remoteWorld();
  world["targets"][""] = {gameTarget(), mute};
  world["targets"]["devbox:39920"].push_back({{"ident", 5003}, {"connect", "refuse"}});
  std::vector<std::unique_ptr<LiveService>> services;
  while (services.size() < std::size(cases)) {
    services.push_back(std::make_unique<LiveService>(world));
    launchGame(*services.back());  // a session that the attempt ends
  }
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < services.size(); i++)
    services[i]->svc.sendLine(json{{"id", 100}, {"method", cases[i].method}, {"params", cases[i].params}}.dump());
  for (size_t i = 0; i < services.size(); i++) {
    SCOPED_TRACE(cases[i].method);
    json reply = services[i]->svc.waitReply();
    EXPECT_EQ(reply["error"], cases[i].error);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 15s);
    std::vector<std::string> tries = services[i]->lib.traceMatching("CreateTargetControl");
    EXPECT_GE(tries.size(), 10u);  // every 200 ms: about 75 when each try itself takes no time
    EXPECT_TRUE(services[i]->result("getLiveTarget").is_null());
    // The attempt's own connections were released.
    EXPECT_EQ(services[i]->traceCount("Remote.ShutdownConnection"),
              services[i]->traceCount("CreateRemoteServerConnection devbox:39920 code=0"));
  }
}
