// openCapture and closeCapture: every local result row, every error, and what
// each leaves open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "service_client.h"
#include "special_nodes.h"

using namespace tavrix_test;

namespace {

// The trace lines after the first `count`.
std::vector<std::string> traceSince(const LibraryDir &lib, size_t count) {
  std::vector<std::string> all = lib.trace();
  return std::vector<std::string>(all.begin() + static_cast<long>(std::min(count, all.size())), all.end());
}

const char kDeferring[] = "[tavrix] LocalReplaySupport==Supported; deferring OpenCapture to explicit tryReplay.\n";

}  // namespace

TEST(OpenCapture, AnswersEachLocalResultRow) {
  LibraryDir lib;
  const std::string supported = "Capture is supported locally. Use 'Try Local Replay' to start the replay.";
  struct Case {
    std::string name;
    json capture;
    std::string path;  // as sent; empty: the absolute path
    int support;
    json result;  // without path
  } cases[] = {
      // clang-format off
      {"supported.capture", {{"driver", "D3D11"}, {"localReplaySupport", 1}}, "", 1,
       {{"canTryReplay", true}, {"driver", "D3D11"}, {"replay", false}, {"replayMessage", supported}}},
      {"unsupported.capture", {{"driver", "Vulkan"}, {"localReplaySupport", 0}}, "", 0,
       {{"driver", "Vulkan"}, {"replay", false}, {"replayError", "Replay completely unsupported for this capture."}}},
      {"other-os.capture", {{"driver", "OpenGL"}, {"localReplaySupport", 2}}, "", 2,
       {{"canTryReplay", true},
        {"driver", "OpenGL"},
        {"replay", false},
        {"replayMessage",
         "This capture was made on a different OS. Local replay may work but could be unstable. Use 'Try Local "
         "Replay' to attempt it."},
        {"suggestRemote", true}}},
      {"odd-support.capture", {{"driver", "D3D12"}, {"localReplaySupport", 7}}, "", 7,
       {{"canTryReplay", true}, {"driver", "D3D12"}, {"replay", false}, {"replayMessage", supported}}},
      // Relative paths resolve against the library's directory; the reply keeps the path as sent.
      {"relative.capture", {{"driver", "M\xc3\xa9tal"}, {"localReplaySupport", 1}}, "relative.capture", 1,
       {{"canTryReplay", true}, {"driver", "M\xc3\xa9tal"}, {"replay", false}, {"replayMessage", supported}}},
      // A driver name that is not UTF-8 reaches the client with U+FFFD in place of the bad byte.
      {"bytes.capture", {{"driverBytes", {0x56, 0x6B, 0xFF}}, {"localReplaySupport", 0}}, "", 0,
       {{"driver", "Vk\xef\xbf\xbd"}, {"replay", false}, {"replayError", "Replay completely unsupported for this capture."}}},
      // clang-format on
  };

  ServiceClient svc;
  svc.init(lib.str());
  std::string cwd = serviceSeesPath(std::filesystem::canonical(lib.path()));
  for (Case &c : cases) {
    std::string abs = lib.addCaptureJson(c.name, c.capture);
    std::string path = c.path.empty() ? abs : c.path;
    json reply = svc.request("openCapture", {{"path", path}});
    SCOPED_TRACE(c.name);
    c.result["path"] = path;
    EXPECT_EQ(reply, json({{"id", reply["id"]}, {"result", c.result}}));
    std::string lines = "[tavrix] openCapture cwd before OpenFile: " + cwd + "\n[tavrix] OpenFile: " + path +
                        "\n[tavrix] OpenFile result: 0\n[tavrix] Checking LocalReplaySupport...\n"
                        "[tavrix] LocalReplaySupport: " +
                        std::to_string(c.support) + "\n" +
                        (c.support == 0 || c.support == 2 ? "" : kDeferring);
    EXPECT_TRUE(svc.waitStderr(lines)) << svc.stderrText();
  }
  // A last open whose lines follow everything before it.
  EXPECT_EQ(svc.request("openCapture", {{"path", "missing.capture"}})["error"]["code"], -4);
  ASSERT_TRUE(svc.waitStderr("[tavrix] OpenFile: missing.capture\n[tavrix] OpenFile result: 3\n"));
  EXPECT_EQ(countOf(svc.stderrText(), kDeferring), 3u);
  // Opening never starts a replay.
  EXPECT_TRUE(lib.traceMatching("OpenCapture ").empty());
}

TEST(OpenCapture, AnswersEachErrorAndLeavesNoFileOpen) {
  LibraryDir lib;
  std::string good = lib.addCaptureJson("good.capture", {{"driver", "D3D11"}});
  ServiceClient svc;
  EXPECT_EQ(svc.request("openCapture", {{"path", good}})["error"],
            json({{"code", -1}, {"message", "DLL not loaded. Call init first."}}));
  svc.init(lib.str());

  // Refused before anything changes: the open file stays open.
  ASSERT_TRUE(svc.request("openCapture", {{"path", good}}).contains("result"));
  size_t mark = lib.trace().size();
  struct Refusal {
    json params;
    int code;
    std::string message;
  } refusals[] = {
      {json::object(), -2, "path is required"},
      {{{"path", ""}}, -2, "path is required"},
      {{{"path", 5}}, -999, "Exception: [json.exception.type_error.302] type must be string, but is number"},
      {json::array({good}), -999, "Exception: [json.exception.type_error.306] cannot use value() with array"},
  };
  for (const Refusal &r : refusals)
    EXPECT_EQ(svc.request("openCapture", r.params)["error"], json({{"code", r.code}, {"message", r.message}}))
        << r.params.dump();
  EXPECT_TRUE(traceSince(lib, mark).empty());

  // OpenFile failures: the previous file and the new one are both shut down.
  struct Failure {
    std::string name;
    json openFile;  // null: no file at the path
    std::string message;
  } failures[] = {
      {"absent.capture", nullptr, "OpenFile failed: File not found: absent.capture"},
      {"coded.capture", {{"code", 4}, {"message", "bad header"}}, "OpenFile failed: bad header"},
      {"silent.capture", {{"code", 3}}, "OpenFile failed: error code 3"},
      {"empty.capture", {{"code", 9}, {"message", ""}}, "OpenFile failed: "},
  };
  for (const Failure &f : failures) {
    SCOPED_TRACE(f.name);
    if (!f.openFile.is_null()) lib.addCaptureJson(f.name, {{"openFile", f.openFile}});
    ASSERT_TRUE(svc.request("openCapture", {{"path", good}}).contains("result"));
    mark = lib.trace().size();
    EXPECT_EQ(svc.request("openCapture", {{"path", f.name}})["error"], json({{"code", -4}, {"message", f.message}}));
    EXPECT_EQ(traceSince(lib, mark), (std::vector<std::string>{"CaptureFile.Shutdown", "OpenCaptureFile",
                                                               "OpenFile " + f.name + " filetype=",
                                                               "CaptureFile.Shutdown"}));
    EXPECT_TRUE(svc.waitStderr("[tavrix] OpenFile: " + f.name + "\n[tavrix] OpenFile result: "));
    EXPECT_EQ(svc.request("tryReplay")["error"],
              json({{"code", -1}, {"message", "No capture file loaded. Call openCapture first."}}));
  }

  // The library hands out no capture file object.
  ASSERT_TRUE(svc.request("openCapture", {{"path", good}}).contains("result"));
  lib.setWorld({{"openCaptureFileNull", true}});
  mark = lib.trace().size();
  EXPECT_EQ(svc.request("openCapture", {{"path", good}})["error"],
            json({{"code", -3}, {"message", "RENDERDOC_OpenCaptureFile returned null"}}));
  EXPECT_EQ(traceSince(lib, mark), (std::vector<std::string>{"CaptureFile.Shutdown", "OpenCaptureFile"}));
  EXPECT_EQ(svc.request("tryReplay")["error"]["code"], -1);
  lib.setWorld({});
  EXPECT_TRUE(svc.request("openCapture", {{"path", good}}).contains("result"));
}

// A path that names no regular file is answered at once as one that names no
// file, as a path holding a NUL is: the library, which would wait for ever to
// read a FIFO or a serial port, never sees it, and the open file is closed as
// by any open.
TEST(OpenCapture, PathsThatNameNoRegularFileAreAnsweredAsMissing) {
  LibraryDir lib;
  std::string good = lib.addCaptureJson("good.capture", {{"driver", "D3D11"}});
  std::filesystem::create_directories(lib / "folder.capture");
  std::vector<std::string> paths = {good + std::string(1, '\0') + ".txt", (lib / "folder.capture").string(),
                                    "folder.capture"};
  if (serviceIsWindowsBuild()) {
    // Device names in any folder and case, with or without an extension.
    for (const char *name : {"COM1", "aux.rdc", "Nul.capture", "lpt1", "con .rdc"}) paths.push_back(name);
    paths.push_back((lib / "PRN.capture").string());
    // The Linux side's FIFO and device through wine's drive Z:, which wine shows
    // as a pipe and a character device: the library's read of /dev/full never ended.
    ASSERT_EQ(mkfifo((lib / "fifo.capture").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/full", lib / "full.capture");
    paths.push_back(serviceSeesPath(lib / "fifo.capture"));
    paths.push_back(serviceSeesPath(lib / "full.capture"));
  } else {
    ASSERT_EQ(mkfifo((lib / "fifo.capture").c_str(), 0600), 0);
    paths.push_back((lib / "fifo.capture").string());
    paths.push_back("/dev/null");
  }
  ServiceClient svc;
  svc.init(lib.str());
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(svc.request("openCapture", {{"path", good}}).contains("result"));
    const size_t mark = lib.trace().size();
    EXPECT_EQ(svc.request("openCapture", {{"path", path}})["error"],
              json({{"code", -4}, {"message", "OpenFile failed: File not found: " + path}}));
    EXPECT_EQ(traceSince(lib, mark), std::vector<std::string>{"CaptureFile.Shutdown"});
    EXPECT_EQ(svc.request("tryReplay")["error"]["code"], -1);
  }
  // Names that only look like devices are files as usual.
  const std::string near = lib.addCaptureJson(serviceIsWindowsBuild() ? "com10.capture" : "COM1", {{"driver", "D3D11"}});
  EXPECT_TRUE(svc.request("openCapture", {{"path", near}}).contains("result"));
  ASSERT_TRUE(svc.waitStderr("[tavrix] OpenFile: " + near + "\n")) << svc.stderrText();
  EXPECT_EQ(countOf(svc.stderrText(), "[tavrix] OpenFile: "), paths.size() + 1);  // the good ones only
}

// Windows paths by their form, before and after a replay start (which
// installs the crash filter): one outside the file systems (the device
// namespace, a device below "\\?\", a share itself) is answered as a missing
// file without the library seeing it (which would open a port or connect to a
// pipe); the long-path form opens, and a share's file is the library's to try.
TEST(OpenCapture, WindowsPathFormsBeforeAndAfterAReplayStart) {
  if (!serviceIsWindowsBuild()) GTEST_SKIP() << "Windows paths: the Windows build's";
  LibraryDir lib;
  const std::string good = lib.addCapture("session/frame.capture");
  std::filesystem::create_directories(lib / "ok");
  std::filesystem::copy_file(good, lib / "ok" / "x.capture");
  ServiceClient svc;
  svc.init(lib.str());
  std::vector<std::string> skipped;
  const std::vector<WindowsPathCase> forms = windowsPathForms(lib.path(), "x.capture", skipped);
  for (const bool replayStarted : {false, true}) {
    SCOPED_TRACE(replayStarted ? "after a replay start" : "without a replay");
    if (replayStarted) {
      ASSERT_TRUE(svc.request("openCapture", {{"path", good}}).contains("result"));
      ASSERT_EQ(svc.request("tryReplay")["result"]["replay"], true);
    }
    for (const WindowsPathCase &c : forms) {
      SCOPED_TRACE(c.path);
      const size_t opens = lib.traceMatching("OpenFile " + c.path + " ").size();
      json reply = svc.request("openCapture", {{"path", c.path}});
      if (c.form == WindowsPathForm::Outside) {
        EXPECT_EQ(reply["error"], json({{"code", -4}, {"message", "OpenFile failed: File not found: " + c.path}}));
      } else if (c.form == WindowsPathForm::LongPath) {
        EXPECT_EQ(reply["result"]["driver"], "D3D11") << reply.dump();
      } else {
        EXPECT_EQ(reply["error"]["code"], -4) << reply.dump();
      }
      EXPECT_EQ(lib.traceMatching("OpenFile " + c.path + " ").size(), opens + (c.form != WindowsPathForm::Outside));
    }
  }
  for (const std::string &why : skipped) std::cout << "[   NOTE   ] skipped " << why << "\n";
}

TEST(CloseCapture, ClosesWhateverIsOpenAndWorksBeforeInit) {
  LibraryDir lib;
  std::string path = lib.addCaptureJson("a.capture", {{"driver", "D3D11"}});
  ServiceClient svc;
  EXPECT_EQ(svc.request("closeCapture").dump(), R"({"id":1,"result":{"closed":true}})");
  svc.init(lib.str());
  svc.request("openCapture", {{"path", path}});
  // Opening the same path again closes it first.
  size_t mark = lib.trace().size();
  svc.request("openCapture", {{"path", path}});
  std::vector<std::string> reopened = traceSince(lib, mark);
  ASSERT_GE(reopened.size(), 2u);
  EXPECT_EQ(reopened[0], "CaptureFile.Shutdown");
  EXPECT_EQ(reopened[1], "OpenCaptureFile");

  mark = lib.trace().size();
  EXPECT_EQ(svc.request("closeCapture")["result"], json({{"closed", true}}));
  EXPECT_EQ(traceSince(lib, mark), std::vector<std::string>{"CaptureFile.Shutdown"});
  EXPECT_EQ(svc.request("closeCapture", json::array())["result"], json({{"closed", true}}));
  EXPECT_EQ(traceSince(lib, mark), std::vector<std::string>{"CaptureFile.Shutdown"});
  EXPECT_EQ(svc.request("tryReplay")["error"]["code"], -1);
  svc.request("shutdown");
  EXPECT_EQ(svc.waitExit(), 0);
  EXPECT_EQ(lib.trace().back(), "ShutdownReplay liveObjects=0");
}
