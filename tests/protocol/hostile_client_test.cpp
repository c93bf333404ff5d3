// Clients that misbehave: NUL bytes in lines and in paths, lines too large for
// memory, a client that stops reading, and a service ended by a signal or a crash with its private
// temporary directory made.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "image_support.h"
#include "service_client.h"

using namespace tavrix_test;
namespace fs = std::filesystem;

namespace {

// The session's private temporary directories on disk: those under its TMPDIR
// on Linux; for the Windows build, which wine gives the prefix's own temporary
// folder, the one the library's last save went to, while it is there.
std::vector<std::string> privateDirsOf(const Session &s) {
  std::vector<std::string> out;
  if (serviceIsWindowsBuild()) {
    const std::string saved = savedTexturePath(s.lib);
    if (const fs::path dir = localPathOf(saved).parent_path(); !saved.empty() && fs::exists(dir))
      out.push_back(dir.string());
    return out;
  }
  for (const auto &e : fs::directory_iterator(s.tmp))
    if (e.path().filename().string().rfind("tavrix-", 0) == 0) out.push_back(e.path().string());
  return out;
}

// The service started as an editor starts it (SIGPIPE at its default), whose
// standard output the client closes as soon as the ready line came.
class DeafClient {
 public:
  DeafClient() : m_child({.command = {binaryPath()}, .launcher = serviceLauncher(), .defaultSignals = {SIGPIPE}}) {
    m_errReader.start(
        m_child.error().release(),
        [this](const char *data, size_t n) {
          std::lock_guard<std::mutex> lock(m_lock);
          m_stderr.append(data, n);
        },
        [this] {
          std::lock_guard<std::mutex> lock(m_lock);
          m_stderrEnded = true;
          m_cv.notify_all();
        });
    // The ready line, then nobody reads any more.
    const int out = m_child.output().get();
    pollfd p{out, POLLIN, 0};
    poll(&p, 1, int(std::chrono::milliseconds(kWait).count()));
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') m_ready += c;
    m_child.output().close();
  }
  void send(const json &request) {
    std::string line = request.dump() + "\n";
    ASSERT_EQ(write(m_child.input().get(), line.data(), line.size()), ssize_t(line.size()));
  }
  // Ends the input and returns the exit status (128+signal when killed), -1 after kWait.
  int finish() {
    m_child.input().close();
    const std::optional<int> status = m_child.waitExit(kWait);
    if (!status) return -1;
    // Its standard error to the end, which came with its exit.
    std::unique_lock<std::mutex> lock(m_lock);
    m_cv.wait_for(lock, kWait, [&] { return m_stderrEnded; });
    return *status;
  }
  const std::string &ready() const { return m_ready; }
  std::string stderrText() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stderr;
  }

 private:
  ChildProcess m_child;  // first: killed and reaped after the reader was joined
  std::string m_ready;
  mutable std::mutex m_lock;
  std::condition_variable m_cv;
  std::string m_stderr;
  bool m_stderrEnded = false;
  PipeReader m_errReader;  // last: stopped and joined first
};

}  // namespace

TEST(HostileClient, RawNulEndsNothing) {
  ServiceClient svc;
  // Text after a NUL that follows the value is stray text like any other.
  svc.sendRaw(std::string(R"({"id":1,"method":"getVersion"})") + '\0' + "garbage\n");
  json reply = svc.waitReply();
  EXPECT_EQ(reply["id"], 0);
  EXPECT_EQ(reply["error"]["code"], -1000);
  const std::string message = reply["error"]["message"];
  EXPECT_EQ(message.rfind("JSON parse error: [json.exception.parse_error.101] parse error at line 1, column 31", 0),
            0u)
      << message;
  EXPECT_NE(message.find("<U+0000>"), std::string::npos) << message;
  // A NUL alone, and one inside a string.
  svc.sendRaw(std::string("\0\n", 2));
  EXPECT_EQ(svc.waitReply()["error"]["code"], -1000);
  svc.sendRaw(std::string(R"({"id":2,"method":"getVersion","params":{"x":"a)") + '\0' + "b\"}}\n");
  reply = svc.waitReply();
  EXPECT_EQ(reply["error"]["code"], -1000);
  EXPECT_NE(reply["error"]["message"].get<std::string>().find("control character U+0000"), std::string::npos);
  // The service goes on.
  EXPECT_EQ(svc.request("getVersion")["error"]["code"], -1);
}

TEST(HostileClient, PathWithNulNamesNoFile) {
  LibraryDir lib;
  TempDir other;
  // The library under another name: a path cut at its NUL would load it.
  fs::copy_file(standinPath(), other / "libother.so");
  {
    ServiceClient svc;
    const std::string dir = other.str() + "/libother.so" + std::string(1, '\0');
    json reply = svc.request("init", {{"renderdocPath", dir}});
    EXPECT_EQ(reply["error"], json({{"code", -2}, {"message", "Failed to load renderdoc.dll from: " + dir}}));
    EXPECT_EQ(svc.request("getVersion")["error"]["code"], -1);  // nothing was bound
  }
  ServiceClient svc;
  svc.init(lib.str());
  const std::string capture = lib.addCapture("inspect/frame.capture");
  const std::string path = capture + std::string(1, '\0') + ".txt";
  json reply = svc.request("openCapture", {{"path", path}});
  EXPECT_EQ(reply["error"], json({{"code", -4}, {"message", "OpenFile failed: File not found: " + path}}));
  EXPECT_TRUE(lib.traceMatching("OpenCaptureFile").empty());  // the library never sees it
  EXPECT_TRUE(svc.request("openCapture", {{"path", capture}}).contains("result"));
}

TEST(HostileClient, ClientThatStopsReading) {
  LibraryDir lib;
  const std::string capture = lib.addCaptureJson(
      "progress.capture", {{"openCapture", {{"progress", {{{"value", 0.2}}, {{"value", 0.6}, {"afterMs", 50}}}}}}});
  DeafClient c;
  EXPECT_EQ(json::parse(c.ready())["ready"], true);
  c.send({{"id", 1}, {"method", "getVersion"}});  // before init
  c.send({{"id", 2}, {"method", "init"}, {"params", {{"renderdocPath", lib.str()}}}});
  c.send({{"id", 3}, {"method", "openCapture"}, {"params", {{"path", capture}}}});
  c.send({{"id", 4}, {"method", "tryReplay"}});  // progress from the library's thread
  c.send({{"id", 5}, {"method", "getRootActions"}});
  // Every request was handled and the session torn down as usual.
  EXPECT_EQ(c.finish(), 0) << c.stderrText();
  EXPECT_NE(c.stderrText().find("[tavrix] OpenFile: " + capture), std::string::npos) << c.stderrText();
  EXPECT_FALSE(lib.traceMatching("ShutdownReplay").empty());
}

namespace {

// Built with a sanitizer: its runtime's entry is among the binary's symbols.
bool serviceIsSanitized() {
  std::ifstream in(binaryPath(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find("__asan_init") != std::string::npos || bytes.find("__tsan_init") != std::string::npos;
}

}  // namespace

// Lines that cannot be held or parsed in a 1 GiB address space: each answered
// as a line that cannot be parsed, whichever step ran out of memory; then the
// service reads the next line whole and ends at the end of its input as usual.
// A service of its own for each, so that what an earlier line left in its heap
// does not move the step where memory runs out.
TEST(HostileClient, LinesTooLargeForMemory) {
  if (serviceIsWindowsBuild())
    GTEST_SKIP() << "Linux only: an address-space cap on wine's processes is no cap of the Windows service's heap; "
                    "a Windows process's memory is capped by a job object, which this client has no launcher to set";
  if (serviceIsSanitized())
    GTEST_SKIP() << "needs a service built without sanitizers: their operator new ends the process when the "
                    "allocator fails (allocator_may_return_null only makes malloc return null), and their "
                    "shadow memory does not fit under an address-space cap";
  constexpr size_t kMiB = 1 << 20;
  const json parseFailed = {{"error", {{"code", -1000}, {"message", "JSON parse error: std::bad_alloc"}}}, {"id", 0}};
  const std::string nest = std::string(500, '[') + std::string(500, ']') + ",";
  struct Case {
    const char *what;
    std::string head, unit;
    size_t count;
    std::string tail;
    const char *step;  // where memory runs out
  };
  const Case cases[] = {
      {"255 MiB of empty objects in params", R"({"id":1,"method":"getVersion","params":[)", "{},", 255 * kMiB / 3,
       "{}]}", "parsing"},
      {"a 512 MiB array of empty arrays", "[", "[],", 512 * kMiB / 3 + 1, "[]]", "reading"},
      {"255 MiB of deep nests", R"({"id":3,"method":"getVersion","params":[)", nest, 255 * kMiB / nest.size(),
       "[]]}", "parsing"},
      {"a 1 GiB string", R"({"id":4,"method":"getVersion","params":")", "x", 1024 * kMiB, R"("})", "reading"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ServiceClient svc({.addressSpaceLimit = 1ull << 30});
    svc.sendRepeated(c.head, c.unit, c.count, c.tail);
    EXPECT_EQ(svc.waitReply(), parseFailed);
    const size_t length = c.head.size() + c.unit.size() * c.count + c.tail.size();
    const std::string logged = "[tavrix] Out of memory while " + std::string(c.step) + " a request line of " +
                               std::to_string(length) + " bytes\n";
    EXPECT_TRUE(svc.waitStderr(logged)) << svc.stderrText();
    EXPECT_EQ(svc.request("getVersion")["error"]["code"], -1);  // nothing bound yet
    svc.closeStdin();
    EXPECT_EQ(svc.waitExit(), 0) << svc.stderrText();
  }
  // A member the service does not read costs no more than its text: answered.
  ServiceClient svc({.addressSpaceLimit = 1ull << 30});
  svc.sendRepeated(R"({"id":6,"method":"getVersion","p":[)", "{},", 255 * kMiB / 3, "{}]}");
  EXPECT_EQ(svc.waitReply(), json({{"error", {{"code", -1}, {"message", "DLL not loaded. Call init first."}}}, {"id", 6}}));
}

namespace {

// A remote program whose capture is copied back slowly (held until released),
// for the cases that end the service during a copy.
json slowCopyWorld() {
  json game = {{"ident", 5001},
               {"name", "remote-game"},
               {"messages", {{{"type", "NewCapture"}, {"capture", {{"driver", "OpenGL ES"}}}}}}};
  return {{"remoteServers", {{"devbox:39920", {{"executeAndInject", {{"ident", 5001}}}, {"copyFromRemoteHold", true}}}}},
          {"targets", {{"devbox:39920", {game}}}}};
}

}  // namespace

TEST(HostileClient, PrivateTemporaryDirectoryGoesOnEveryWayOut) {
  // Each way out at each moment something the service made is on disk: after a
  // preview (the directory), while the library's saved file is in it (the
  // stand-in holds the save, or crashes in it), after a save that left what a
  // plain delete cannot take, and while a remote capture is copied back to its
  // ".incoming0" name beside the client's path (the stand-in holds the copy).
  auto tex = [](json save) {
    json t = texture(100, 6, 5, {{"mips", 3}, {"pixels", {{"rgba8", toBase64(testPixels(6, 5))}}}});
    if (!save.is_null()) t["save"] = save;
    return t;
  };
  const json crashOnEvent3 = {{"crashOnSetFrameEvent", {{"eventId", 3}, {"kind", "read"}}}};
  const json hold = {{"afterWrite", "hold"}};
  constexpr int kCrash = 0;  // no signal: the stand-in crashes
  constexpr int kExit = -1;  // no signal: the input ends
  // clang-format off
  enum When { kAfterPreview, kDuringSave, kAfterUndeletableSave, kDuringCopy };
  // clang-format on
  struct Case {
    int wayOut;
    When when;
    json capture;
  } all[] = {
      {SIGTERM, kAfterPreview, imagingCapture(json::array({tex(nullptr)}))},
      {SIGINT, kAfterPreview, imagingCapture(json::array({tex(nullptr)}))},
      {SIGHUP, kAfterPreview, imagingCapture(json::array({tex(nullptr)}))},
      {SIGQUIT, kAfterPreview, imagingCapture(json::array({tex(nullptr)}))},
      {SIGUSR1, kAfterPreview, imagingCapture(json::array({tex(nullptr)}))},
      {SIGUSR2, kAfterPreview, imagingCapture(json::array({tex(nullptr)}))},
      {SIGALRM, kAfterPreview, imagingCapture(json::array({tex(nullptr)}))},
      {kCrash, kAfterPreview, imagingCapture(json::array({tex(nullptr)}), crashOnEvent3)},
      {SIGTERM, kDuringSave, imagingCapture(json::array({tex(hold)}))},
      {SIGINT, kDuringSave, imagingCapture(json::array({tex(hold)}))},
      {SIGHUP, kDuringSave, imagingCapture(json::array({tex(hold)}))},
      {SIGQUIT, kDuringSave, imagingCapture(json::array({tex(hold)}))},
      {SIGUSR1, kDuringSave, imagingCapture(json::array({tex(hold)}))},
      {SIGUSR2, kDuringSave, imagingCapture(json::array({tex(hold)}))},
      {SIGALRM, kDuringSave, imagingCapture(json::array({tex(hold)}))},
      {kCrash, kDuringSave, imagingCapture(json::array({tex({{"afterWrite", "read"}})}))},
      {kExit, kAfterUndeletableSave, imagingCapture(json::array({tex("directory")}))},
      {SIGTERM, kAfterUndeletableSave, imagingCapture(json::array({tex("directory")}))},
      {SIGHUP, kDuringCopy, imagingCapture(json::array({tex(nullptr)}))},
      {SIGTERM, kDuringCopy, imagingCapture(json::array({tex(nullptr)}))},
  };
  // Signals are POSIX's: the Windows build takes the crash and the end of its
  // input here (its console events: Windows.PrivateTemporaryDirectoryIsGoneAfterCtrlC).
  std::vector<Case> cases;
  for (const Case &c : all)
    if (!serviceIsWindowsBuild() || c.wayOut <= 0) cases.push_back(c);
  const json world = slowCopyWorld();
  std::vector<json> captures;
  for (const Case &c : cases) captures.push_back(c.capture);
  auto sessions = Session::startAll(captures, {.world = world});
  auto copyPath = [&](size_t i) { return sessions[i]->lib / "copies/remote.rdc"; };
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(i);
    Session &s = *sessions[i];
    const Case &c = cases[i];
    switch (c.when) {
      case kDuringSave:
        s.svc.sendLine(R"({"id":8,"method":"getTexturePreview","params":{"resourceId":100}})");
        // The stand-in traces the write before it holds or crashes there.
        ASSERT_TRUE(s.lib.waitTrace("SaveTexture wrote ", 1, kWait));
        if (c.wayOut != kCrash) {
          ASSERT_EQ(privateDirsOf(s).size(), 1u);
        }
        break;
      case kAfterUndeletableSave: {
        json reply = s.request("getTexturePreview", {{"resourceId", 100}});
        ASSERT_EQ(reply["error"]["code"], -999) << reply.dump();
        ASSERT_EQ(privateDirsOf(s).size(), 1u);
        break;
      }
      case kDuringCopy: {
        ASSERT_TRUE(s.request("getTexturePreview", {{"resourceId", 100}}).contains("result"));
        ASSERT_TRUE(s.request("launchCapture", {{"url", "devbox:39920"}, {"executable", "/data/game"}})
                        .contains("result"));
        s.svc.sendLine(json{{"id", 8}, {"method", "triggerCapture"}, {"params", {{"localCopyPath", copyPath(i)}}}}.dump());
        ASSERT_TRUE(s.lib.waitTrace("CopyCaptureFromRemote wrote ", 1, kWait));
        ASSERT_TRUE(fs::exists(copyPath(i).string() + ".incoming0"));
        ASSERT_EQ(privateDirsOf(s).size(), 1u);
        break;
      }
      default:
        ASSERT_TRUE(s.request("getTexturePreview", {{"resourceId", 100}, {"channelExtract", -1}}).contains("result"));
        ASSERT_EQ(privateDirsOf(s).size(), 1u);
    }
    if (c.wayOut > 0)
      kill(s.svc.pid(), c.wayOut);
    else if (c.wayOut == kExit)
      s.svc.closeStdin();
    else if (c.when != kDuringSave)
      s.svc.sendLine(R"({"id":9,"method":"setFrameEvent","params":{"eventId":3}})");
  }
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(i);
    const int expected = cases[i].wayOut == kCrash  ? 0xDEAD & 0xFF
                         : cases[i].wayOut == kExit ? 0
                                                    : 128 + cases[i].wayOut;
    EXPECT_EQ(sessions[i]->svc.waitExit(), expected);
    EXPECT_TRUE(privateDirsOf(*sessions[i]).empty());
    if (cases[i].when == kDuringCopy) {
      EXPECT_FALSE(fs::exists(copyPath(i).string() + ".incoming0"));
      EXPECT_TRUE(fs::is_empty(copyPath(i).parent_path()));
    }
  }
}

// Before the first local replay start no crash filter takes the crash signals;
// one sent while a remote capture is copied back still takes the copy's
// ".incoming0" file, and the process still ends by that signal. (SIGSEGV,
// SIGBUS and SIGFPE take the same course, but the sanitizer build's own
// handlers hold them here.)
TEST(HostileClient, CrashSignalsBeforeAnyReplayTakeTheIncomingCopy) {
  if (serviceIsWindowsBuild()) GTEST_SKIP() << "Linux only: signals are POSIX's";
  const json world = slowCopyWorld();
  for (int signo : {SIGABRT, SIGILL, SIGTRAP}) {
    SCOPED_TRACE(signo);
    LibraryDir lib("full", world);
    ServiceClient svc;
    svc.init(lib.str());
    ASSERT_TRUE(svc.request("launchCapture", {{"url", "devbox:39920"}, {"executable", "/data/game"}}).contains("result"));
    const fs::path copy = lib / "copies/remote.rdc";
    svc.sendLine(json{{"id", 8}, {"method", "triggerCapture"}, {"params", {{"localCopyPath", copy}}}}.dump());
    ASSERT_TRUE(lib.waitTrace("CopyCaptureFromRemote wrote ", 1, kWait));
    ASSERT_TRUE(fs::exists(copy.string() + ".incoming0"));
    kill(svc.pid(), signo);
    EXPECT_EQ(svc.waitExit(), 128 + signo);
    EXPECT_TRUE(fs::is_empty(copy.parent_path()));
  }
}
