// The Windows build's own behaviour, under wine: load failures with the
// system's error numbers, folders and paths as Windows spells them, crashes as
// structured exceptions with the exit code a Windows parent sees, streams
// without carriage returns, the hidden window and the private directory's
// removal on Ctrl-C. Skipped for the Linux build.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "image_support.h"
#include "service_client.h"

using namespace tavrix_test;
namespace fs = std::filesystem;

namespace {

#define SKIP_UNLESS_WINDOWS_BUILD() \
  if (!serviceIsWindowsBuild()) GTEST_SKIP() << "the Windows build's behaviour"

// The directory of tavrix.exe, where the Windows tree keeps its test helpers.
fs::path windowsTree() { return fs::path(binaryPath()).parent_path(); }

}  // namespace

TEST(Windows, LoadFailuresCarryTheSystemsErrorNumber) {
  SKIP_UNLESS_WINDOWS_BUILD();
  struct Case {
    const char *what;
    std::string line;
  } cases[] = {
      {"not a library", "Failed to load renderdoc.dll (error 193)\n"},
      {"missing dependency", "Failed to load renderdoc.dll (error 126)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.line.find("193") != std::string::npos)
      dir.write("renderdoc.dll", "not a library\n");
    else
      fs::copy_file(standinPath("missing-dependency"), dir / "renderdoc.dll");
    ServiceClient svc;
    json reply = svc.request("init", {{"renderdocPath", dir.str()}});
    EXPECT_EQ(reply["error"], json({{"code", -2}, {"message", "Failed to load renderdoc.dll from: " + dir.str()}}));
    EXPECT_TRUE(svc.waitStderr(c.line)) << svc.stderrText();
  }
}

// The same variant with its dependency beside it loads: init makes the
// library's folder a search directory before loading it.
TEST(Windows, ADependencyBesideTheLibraryLoads) {
  SKIP_UNLESS_WINDOWS_BUILD();
  TempDir dir;
  fs::copy_file(standinPath("missing-dependency"), dir / "renderdoc.dll");
  fs::copy_file(windowsTree() / "absent" / "tavrix_absent_dependency.dll", dir / "tavrix_absent_dependency.dll");
  dir.write("standin.json", R"({"trace": "trace.log"})");
  ServiceClient svc;
  json reply = svc.request("init", {{"renderdocPath", dir.str()}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump() << svc.stderrText();
  EXPECT_EQ(svc.stderrText().find("Failed to load"), std::string::npos) << svc.stderrText();
  EXPECT_NE(readFile(dir / "trace.log"), "");  // the stand-in itself answered
}

TEST(Windows, InitAndOpenCaptureInAFolderNamedOutsideAscii) {
  SKIP_UNLESS_WINDOWS_BUILD();
  TempDir root;
  const std::string name = "Biblioth\xC3\xA8que \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC";  // Bibliothèque ü 日本
  const fs::path dir = root / name;
  fs::create_directories(dir);
  fs::copy_file(standinPath("full"), dir / "renderdoc.dll");
  root.write(name + "/standin.json", R"({"trace":"trace.log"})");
  const std::string capture = "caf\xC3\xA9.capture";  // café.capture
  fs::copy_file(fixturePath("session/frame.capture"), dir / capture);

  ServiceClient svc;
  ASSERT_TRUE(svc.request("init", {{"renderdocPath", dir.string()}}).contains("result")) << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr("[tavrix] init cwd=" + serviceSeesPath(dir) + "\n")) << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr("[tavrix] init runtimeEntries=" + capture + ", renderdoc.dll, standin.json\n"))
      << svc.stderrText();
  // Relative to the new working directory, and absolute.
  for (const std::string &path : {capture, (dir / capture).string()}) {
    SCOPED_TRACE(path);
    json opened = svc.request("openCapture", {{"path", path}});
    ASSERT_TRUE(opened.contains("result")) << opened.dump();
    EXPECT_EQ(opened["result"]["path"], path);
  }
  EXPECT_EQ(svc.request("tryReplay")["result"]["replay"], true);
}

TEST(Windows, BackslashDriveLetterAndForwardSlashPathsNameTheSameFiles) {
  SKIP_UNLESS_WINDOWS_BUILD();
  LibraryDir lib;
  fs::create_directories(lib.path() / "sub");
  fs::copy_file(fixturePath("session/frame.capture"), lib.path() / "sub" / "frame.capture");
  const std::string windowsDir = serviceSeesPath(lib.path());  // Z:\tmp\...
  ServiceClient svc;
  ASSERT_TRUE(svc.request("init", {{"renderdocPath", windowsDir}}).contains("result")) << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr("[tavrix] init cwd=" + windowsDir + "\n")) << svc.stderrText();
  std::string forward = windowsDir;
  for (char &c : forward)
    if (c == '\\') c = '/';
  const std::string paths[] = {
      windowsDir + "\\sub\\frame.capture",              // drive letter, backslashes
      forward + "/sub/frame.capture",                   // drive letter, forward slashes
      "sub\\frame.capture",                             // relative, backslash
      "sub/frame.capture",                              // relative, forward slash
      lib.str() + "/sub/frame.capture",                 // rooted without a drive: the current drive (Z:)
      "\\\\?\\" + windowsDir + "\\sub\\frame.capture",  // the long-path form
  };
  for (const std::string &path : paths) {
    SCOPED_TRACE(path);
    json opened = svc.request("openCapture", {{"path", path}});
    ASSERT_TRUE(opened.contains("result")) << opened.dump() << svc.stderrText();
    EXPECT_EQ(opened["result"]["driver"], "D3D11");
  }
  json missing = svc.request("openCapture", {{"path", windowsDir + "\\sub\\absent.capture"}});
  EXPECT_EQ(missing["error"]["code"], -4) << missing.dump();
}

TEST(Windows, EachCrashKindGivesItsExceptionCodeAndExit57005) {
  SKIP_UNLESS_WINDOWS_BUILD();
  const std::string head = "\\[tavrix\\] tryReplay crashed: exceptionCode=0x";
  const std::string flags = " exceptionAddress=[0-9A-F]{16} flags=0x00000000\n";
  const std::string av = "C0000005" + flags + "\\[tavrix\\] tryReplay access violation: type=";
  const std::string exiting = "\\[tavrix\\] tryReplay crashed. Exiting silently.\n";
  struct Case {
    std::string kind;
    std::string pattern;  // ADDR: the address the stand-in touched
  } cases[] = {
      {"read", head + av + "read targetAddress=0xADDR\n" + exiting},
      {"write", head + av + "write targetAddress=0xADDR\n" + exiting},
      {"execute", head + av + "execute targetAddress=0xADDR\n" + exiting},
      {"divide", head + "C0000094" + flags + exiting},
      {"illegal", head + "C000001D" + flags + exiting},
      {"breakpoint", head + "80000003" + flags + "\\[tavrix\\] tryReplay exception parameters: 0x0\n" + exiting},
      {"abort", head + "40000015 exceptionAddress=[0-9A-F]{16} flags=0x00000001\n" + exiting},
  };
  const std::string exitCode = (windowsTree() / "tests" / "windows" / "tavrix_exit_code.exe").string();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    LibraryDir lib;
    std::string path = lib.addCaptureJson("crash.capture", {{"openCapture", {{"crash", c.kind}}}});
    ServiceClient svc(ServiceClient::StartOptions{.command = {serviceLauncher(), exitCode, binaryPath()}});
    svc.init(lib.str());
    svc.request("openCapture", {{"path", path}});
    svc.sendLine(R"({"id":3,"method":"tryReplay"})");
    EXPECT_EQ(svc.waitExit(), 0xDEAD & 0xFF);
    ASSERT_TRUE(svc.waitStderr("[exit] 57005\n")) << svc.stderrText();
    std::string err = svc.stderrText();
    std::string lines = err.substr(err.find("[tavrix] tryReplay crashed: "));
    lines = lines.substr(0, lines.find("[exit]"));
    std::vector<std::string> touched = lib.traceMatching("Crash ");
    ASSERT_EQ(touched.size(), 1u);
    std::string address = touched[0].substr(touched[0].find("address=0x") + 10);
    std::string pattern = std::regex_replace(c.pattern, std::regex("ADDR"), address);
    EXPECT_TRUE(std::regex_match(lines, std::regex(pattern))) << lines << "\nexpected: " << pattern;
    while (auto line = svc.nextLine()) EXPECT_FALSE(line->contains("id")) << line->dump();
  }
}

TEST(Windows, NoCarriageReturnOnEitherStream) {
  SKIP_UNLESS_WINDOWS_BUILD();
  LibraryDir lib;
  std::string capture = lib.addCapture("session/frame.capture");
  ServiceClient svc;
  svc.init(lib.str());
  const std::string lines[] = {
      "{\"id\":2,\"method\":\"getVersion\"}\r",  // a CR before the LF is JSON whitespace
      "not json",
      "{\"id\":4,\"method\":\"openCapture\",\"params\":{\"path\":\"a\rb\"}}",  // a raw CR inside a string
      json{{"id", 5}, {"method", "openCapture"}, {"params", {{"path", capture}}}}.dump(),
      "{\"id\":6,\"method\":\"tryReplay\"}",
      "{\"id\":7,\"method\":\"getRootActions\"}",
      "{\"id\":8,\"method\":\"shutdown\"}",
  };
  for (const std::string &line : lines) svc.sendLine(line);
  EXPECT_EQ(svc.waitExit(), 0);
  std::vector<std::string> out;
  while (auto line = svc.nextRawLine()) out.push_back(*line);
  ASSERT_GE(out.size(), 7u);
  for (const std::string &line : out) EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  EXPECT_EQ(json::parse(out[0])["result"]["version"], "1.40-standin");
  EXPECT_EQ(json::parse(out[1])["error"]["code"], -1000);
  EXPECT_EQ(json::parse(out[2])["error"]["code"], -1000);  // a control character in a string
  EXPECT_EQ(json::parse(out.back()), json::parse(R"({"id":8,"result":{"shutdown":true}})"));
  EXPECT_EQ(svc.stderrText().find('\r'), std::string::npos) << svc.stderrText();
  EXPECT_NE(svc.stderrText().find("[tavrix] tryReplay succeeded!\n"), std::string::npos) << svc.stderrText();
}

TEST(Windows, HiddenWindowIsMadeOnceAndResizedForALargerPreview) {
  SKIP_UNLESS_WINDOWS_BUILD();
  const uint32_t kColorTarget = 0x2;
  LibraryDir lib("full", {{"traceWindow", true}});
  std::string path = lib.addCaptureJson("frame.capture", imagingCapture({texture(200, 320, 200, {{"creationFlags", kColorTarget}}),
                                                                         texture(201, 640, 400, {{"creationFlags", kColorTarget}})}));
  ServiceClient svc;
  svc.init(lib.str());
  svc.request("openCapture", {{"path", path}});
  ASSERT_EQ(svc.request("tryReplay")["result"]["replay"], true);
  for (int id : {200, 201}) {
    json reply = svc.request("getTexturePreview", {{"resourceId", id}});
    ASSERT_TRUE(reply.contains("result")) << reply.dump() << svc.stderrText();
  }
  std::vector<std::string> windows = lib.traceMatching("Window ");
  ASSERT_EQ(windows.size(), 2u);
  // The system adds WS_EX_WINDOWEDGE (0x100) and WS_CLIPSIBLINGS (0x04000000) to
  // the Part's styles, as it does to every captioned top-level window.
  const std::regex shape(
      "Window hwnd=(0x[0-9A-F]+) isWindow=1 visible=0 exStyle=0x08000180 style=0x04CF0000 "
      "class=TavrixHiddenPreviewWindow title=TavrixHiddenPreview size=([0-9]+x[0-9]+)");
  std::smatch first, second;
  ASSERT_TRUE(std::regex_match(windows[0], first, shape)) << windows[0];
  ASSERT_TRUE(std::regex_match(windows[1], second, shape)) << windows[1];
  EXPECT_EQ(first[1], second[1]);  // one window
  EXPECT_EQ(first[2], "320x200");
  EXPECT_EQ(second[2], "640x400");
}

TEST(Windows, PrivateTemporaryDirectoryIsGoneAfterCtrlC) {
  SKIP_UNLESS_WINDOWS_BUILD();
  LibraryDir lib;
  std::string path = lib.addCaptureJson("frame.capture", imagingCapture(json::array({texture(100, 6, 5)})));
  ServiceClient svc;
  svc.init(lib.str());
  svc.request("openCapture", {{"path", path}});
  ASSERT_EQ(svc.request("tryReplay")["result"]["replay"], true);
  ASSERT_TRUE(svc.request("getTexturePreview", {{"resourceId", 100}}).contains("result"));
  ASSERT_EQ(lib.traceMatching("SaveTexture ").size(), 1u);
  const fs::path privateDir = localPathOf(savedTexturePath(lib)).parent_path();
  EXPECT_EQ(privateDir.filename().string().rfind("tavrix-", 0), 0u) << privateDir;
  ASSERT_TRUE(fs::is_directory(privateDir)) << privateDir;
  // Made with an access list for the current user alone. Wine 8 shows it as mode
  // 0750 whatever the list (its mapping gives the group the owner's rights less
  // writing), so from outside: nobody but the owner may write, others nothing.
  const fs::perms mode = fs::status(privateDir).permissions();
  EXPECT_EQ(mode & fs::perms::owner_all, fs::perms::owner_all);
  EXPECT_EQ(mode & (fs::perms::group_write | fs::perms::others_all), fs::perms::none);
  kill(svc.pid(), SIGINT);  // wine hands it to the process as CTRL_C_EVENT
  EXPECT_NE(svc.waitExit(), -1);
  EXPECT_FALSE(fs::exists(privateDir)) << privateDir;
}
