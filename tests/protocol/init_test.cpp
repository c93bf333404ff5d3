// init, getVersion and shutdown against the stand-in library and its variants.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "service_client.h"

using namespace tavrix_test;
namespace fs = std::filesystem;

// Missing and empty paths give code -1, while a non-string path or array params give -999 with the
// JSON library's exception text. The stderr check shows that none of these refusals is logged.
TEST(Init, WithoutPathIsRefusedQuietly) {
  ServiceClient svc;
  EXPECT_EQ(svc.request("init")["error"], json({{"code", -1}, {"message", "renderdocPath is required"}}));
  EXPECT_EQ(svc.request("init", {{"renderdocPath", ""}})["error"]["code"], -1);
  json bad = svc.request("init", {{"renderdocPath", 3}});
  EXPECT_EQ(bad["error"]["code"], -999);
  EXPECT_EQ(bad["error"]["message"], "Exception: [json.exception.type_error.302] type must be string, but is number");
  EXPECT_EQ(svc.request("init", json::array())["error"]["code"], -999);
  EXPECT_EQ(svc.stderrText(), "");
}

TEST(Init, BindsTheLibraryAndReportsItsVersion) {
  LibraryDir lib;
  ServiceClient svc;
  json reply = svc.request("init", {{"renderdocPath", lib.str()}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump();
  EXPECT_EQ(reply["result"]["version"], "1.40-standin");
  EXPECT_EQ(reply["result"]["commitHash"], "0123456789abcdef0123456789abcdef01234567");
  json version = svc.request("getVersion");
  EXPECT_EQ(version["result"], json({{"version", "1.40-standin"}}));

  // The cwd line carries the canonical directory in the service's own spelling, while runtimeDir
  // echoes the path exactly as the client sent it.
  std::string dir = serviceSeesPath(fs::canonical(lib.path()));
  EXPECT_TRUE(svc.waitStderr("[tavrix] init cwd=" + dir + "\n")) << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr("[tavrix] init runtimeDir=" + lib.str() + "\n")) << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr("[tavrix] init runtimeEntries=renderdoc.dll, standin.json\n")) << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr("[tavrix] init pluginsEntries=<missing>\n")) << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr("[tavrix] init pluginsGlesEntries=<missing>\n")) << svc.stderrText();

  // A single init leads to exactly one InitialiseReplay call, with no displays, GPU enumeration on
  // and no arguments.
  auto inits = lib.traceMatching("InitialiseReplay");
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0], "InitialiseReplay displays=null enumerateGPUs=1 args=0 marker=1");
}

// A null version becomes "unknown". A null or absent commit hash is dropped from the result
// instead of being reported.
TEST(Init, VersionTextsMayBeMissing) {
  LibraryDir lib("full", {{"version", nullptr}, {"commitHash", nullptr}});
  ServiceClient svc;
  EXPECT_EQ(svc.init(lib.str())["result"], json({{"version", "unknown"}}));
  LibraryDir noHash("no-commit-hash");
  ServiceClient svc2;
  EXPECT_EQ(svc2.init(noHash.str())["result"], json({{"version", "1.40-standin"}}));
}

// Every binding failure gives code -2 naming the directory, and each has its own stderr line that
// tells the causes apart.
TEST(Init, ReportsEveryBindingFailure) {
  TempDir empty;
  TempDir notLib;
  notLib.write("renderdoc.dll", "this is not a shared object\n");
  LibraryDir noVersion("no-version");
  LibraryDir noAlloc("no-alloc");
  struct Case {
    std::string dir;
    std::string line;
  } cases[] = {
      {empty.str(), "renderdoc.dll not found at: " + serviceSeesPath(empty / "renderdoc.dll") + "\n"},
      // On Linux the number is errno, which dlopen mostly leaves at 0, and the loader's own text follows it;
      // the Windows build gives GetLastError's number alone.
      {notLib.str(), serviceIsWindowsBuild() ? std::string("Failed to load renderdoc.dll (error 193)\n")
                                             : "): " + (notLib / "renderdoc.dll").string() + ": "},
      {noVersion.str(), "Failed to resolve one or more RENDERDOC_* functions\n"},
      {noAlloc.str(), "Failed to resolve RENDERDOC_AllocArrayMem/FreeArrayMem\n"},
  };
  // Each case runs in its own service, so its stderr holds that case's lines and nothing else.
  for (const Case &c : cases) {
    ServiceClient svc;
    json reply = svc.request("init", {{"renderdocPath", c.dir}});
    EXPECT_EQ(reply["error"], json({{"code", -2}, {"message", "Failed to load renderdoc.dll from: " + c.dir}}));
    EXPECT_TRUE(svc.waitStderr(c.line)) << svc.stderrText();
    // On Linux the check matches the whole line: a number, then the absolute library path and the
    // loader's text.
    if (c.dir == notLib.str() && !serviceIsWindowsBuild()) {
      EXPECT_TRUE(std::regex_search(svc.stderrText(),
                                    std::regex(R"(\nFailed to load renderdoc\.dll \(error [0-9]+\): /[^\n]*/renderdoc\.dll: [^\n]+\n)")))
          << svc.stderrText();
    }
    // A failed init leaves nothing bound, so getVersion still refuses with -1.
    EXPECT_EQ(svc.request("getVersion")["error"]["code"], -1);
    // A later init with a good library still binds, and the service ends
    // cleanly with nothing left behind by either library (under LeakSanitizer
    // a lost allocation makes the exit code 1).
    LibraryDir good("full", {{"version", "good"}});
    // The same service can still bind a good library after the failure.
    EXPECT_TRUE(svc.request("init", {{"renderdocPath", good.str()}}).contains("result"));
    EXPECT_EQ(svc.request("getVersion")["result"], json({{"version", "good"}}));
    svc.request("shutdown");
    // Exit code 0 and no "Sanitizer" text together show that neither library left an allocation
    // behind.
    EXPECT_EQ(svc.waitExit(), 0) << svc.stderrText();
    ASSERT_TRUE(svc.stderrClosed());
    EXPECT_EQ(svc.stderrText().find("Sanitizer"), std::string::npos) << svc.stderrText();
  }
}

// A link that points at itself makes the existence check itself fail. That surfaces as -999, not
// as the -2 "not found" error.
TEST(Init, ExistenceTestFailureIsAnException) {
  if (serviceIsWindowsBuild()) GTEST_SKIP() << "Linux only: wine reports a link that loops as no file";
  TempDir loop;
  fs::create_symlink("renderdoc.dll", loop / "renderdoc.dll");
  ServiceClient svc;
  json reply = svc.request("init", {{"renderdocPath", loop.str()}});
  EXPECT_EQ(reply["error"]["code"], -999) << reply.dump();
}

// The listing is sorted with folders suffixed "/", and it is cut after 64 names. Here 63 f-files,
// a.txt and plugins/ make 65, so plugins/ is dropped as "+1 more". An empty folder shows "<empty>"
// and an absent one "<missing>".
TEST(Init, DescribesLargeDirectoriesAndSubdirectories) {
  TempDir dir;
  // Zero-padding below 10 keeps the sorted order f00…f09, f10…f62, so the expected first and last
  // names hold.
  for (int i = 0; i < 63; i++) dir.write(std::string(i < 10 ? "f0" : "f").append(std::to_string(i)), "");
  dir.write("a.txt", "");
  fs::create_directories(dir / "plugins" / "a");
  dir.write("plugins/a.txt", "");
  fs::create_directories(dir / "plugins" / "gles");
  ServiceClient svc;
  svc.request("init", {{"renderdocPath", dir.str()}});
  // 63 files, a.txt and plugins/: 65 entries, the last one left out.
  EXPECT_TRUE(svc.waitStderr("runtimeEntries=a.txt, f00, f01")) << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr(", f62 ... (+1 more)\n")) << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr("pluginsEntries=a.txt, a/, gles/\n")) << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr("pluginsGlesEntries=<empty>\n")) << svc.stderrText();
}

// The service starts in parent, so "lib" resolves there; runtimeDir keeps the relative spelling
// while cwd is made absolute.
TEST(Init, RelativePathsResolveAgainstTheStartingDirectory) {
  TempDir parent;
  fs::create_directories(parent / "lib");
  fs::create_symlink(standinPath(), parent / "lib" / "renderdoc.dll");
  ServiceClient svc(parent.str());
  json reply = svc.request("init", {{"renderdocPath", "lib"}});
  ASSERT_TRUE(reply.contains("result")) << reply.dump() << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr("runtimeDir=lib\n")) << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr("cwd=" + serviceSeesPath(fs::canonical(parent / "lib")) + "\n")) << svc.stderrText();
  EXPECT_TRUE(svc.waitStderr("runtimeEntries=renderdoc.dll\n")) << svc.stderrText();
}

// The second directory holds no library, yet init succeeds and reports the first library's
// version. The first library's InitialiseReplay runs again, giving two calls.
TEST(Init, ASecondInitKeepsTheFirstLibraryAndMovesTheWorkingDirectory) {
  LibraryDir first("full", {{"version", "first"}});
  TempDir other;
  ServiceClient svc;
  svc.init(first.str());
  json again = svc.request("init", {{"renderdocPath", other.str()}});
  EXPECT_EQ(again["result"]["version"], "first");
  EXPECT_TRUE(svc.waitStderr("cwd=" + serviceSeesPath(fs::canonical(other.path())) + "\n"));
  EXPECT_EQ(first.traceMatching("InitialiseReplay").size(), 2u);
}

// The reply's id is 1 because shutdown is the first request, and the service exits 0 without any
// library loaded.
TEST(Shutdown, BeforeInitDoesNotTouchTheLibrary) {
  ServiceClient svc;
  EXPECT_EQ(svc.request("shutdown").dump(), R"({"id":1,"result":{"shutdown":true}})");
  EXPECT_EQ(svc.waitExit(), 0);
}
