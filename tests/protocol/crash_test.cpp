// Crash containment: from the first local replay start on, a crash anywhere in
// the process is logged and ends it with exit code 0xDEAD (173 to a POSIX parent),
// without a reply.
#include <gtest/gtest.h>

#include <regex>

#include "service_client.h"

using namespace tavrix_test;

namespace {

constexpr int kCrashStatus = 0xDEAD & 0xFF;

// "0x..." as the stand-in traced the address it touched.
std::string crashAddress(const LibraryDir &lib) {
  std::vector<std::string> crashes = lib.traceMatching("Crash ");
  if (crashes.empty()) return {};
  return crashes.back().substr(crashes.back().find("address=0x") + 10);
}

// Waits for the exit and the last crash line; checks nothing follows on either stream.
std::string crashLines(ServiceClient &svc) {
  EXPECT_EQ(svc.waitExit(), kCrashStatus);
  EXPECT_TRUE(svc.waitStderr("[tavrix] tryReplay crashed. Exiting silently.\n")) << svc.stderrText();
  while (auto line = svc.nextLine()) EXPECT_FALSE(line->contains("id")) << line->dump();
  EXPECT_TRUE(svc.stdoutClosed());
  std::string err = svc.stderrText();
  size_t from = err.find("[tavrix] tryReplay crashed: ");
  return from == std::string::npos ? err : err.substr(from);
}

}  // namespace

TEST(CrashContainment, CrashesDuringALocalStartEndTheProcess) {
  const std::string av = "\\[tavrix\\] tryReplay crashed: exceptionCode=0xC0000005 exceptionAddress=([0-9A-F]{16}) "
                         "flags=0x00000000\n\\[tavrix\\] tryReplay access violation: type=";
  const std::string exiting = "\\[tavrix\\] tryReplay crashed. Exiting silently.\n";
  struct Case {
    std::string kind;
    bool onThread;
    std::string pattern;  // ADDR stands for the address the stand-in touched
  } cases[] = {
      {"write", false, av + "write targetAddress=0xADDR\n" + exiting},
      {"read", false, av + "read targetAddress=0xADDR\n" + exiting},
      {"execute", false, av + "execute targetAddress=0xADDR\n" + exiting},
      {"write", true, av + "write targetAddress=0xADDR\n" + exiting},
      // clang-format off
      // A signal's record carries its number and code; the system's own records
      // (the Windows build) carry none for these two.
      {"abort", false,
       "\\[tavrix\\] tryReplay crashed: exceptionCode=0x40000015 exceptionAddress=[0-9A-F]{16} flags=0x0000000" +
       std::string(serviceIsWindowsBuild() ? "1\n" : "0\n\\[tavrix\\] tryReplay exception parameters: 0x6, 0x[0-9A-F]+\n") + exiting},
      {"illegal", false,
       "\\[tavrix\\] tryReplay crashed: exceptionCode=0xC000001D exceptionAddress=[0-9A-F]{16} flags=0x00000000\n" +
       std::string(serviceIsWindowsBuild() ? "" : "\\[tavrix\\] tryReplay exception parameters: 0x4, 0x[0-9A-F]+\n") + exiting},
      // clang-format on
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind + (c.onThread ? " on the library's thread" : ""));
    LibraryDir lib;
    std::string path = lib.addCaptureJson(
        "crash.capture", {{"openCapture", {{"crash", c.kind}, {"crashOnThread", c.onThread}, {"progress", {{{"value", 0.5}}}}}}});
    ServiceClient svc;
    svc.init(lib.str());
    svc.request("openCapture", {{"path", path}});
    svc.sendLine(R"({"id":3,"method":"tryReplay"})");
    std::string lines = crashLines(svc);
    std::string pattern = std::regex_replace(c.pattern, std::regex("ADDR"), crashAddress(lib));
    EXPECT_TRUE(std::regex_match(lines, std::regex(pattern))) << lines << "\nexpected: " << pattern;
    if (c.kind == "execute") {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(lines, m, std::regex("exceptionAddress=([0-9A-F]{16})")));
      EXPECT_EQ(m[1].str(), crashAddress(lib));  // the fault is at the page called into
    }
    EXPECT_TRUE(svc.stderrText().find("[tavrix] OpenCapture progress: 0.500\n") != std::string::npos);
  }
}

TEST(CrashContainment, StaysInstalledAfterTheStart) {
  LibraryDir lib;
  std::string path =
      lib.addCaptureJson("late.capture", {{"crashOnSetFrameEvent", {{"eventId", 3}, {"kind", "read"}}}});
  ServiceClient svc;
  svc.init(lib.str());
  svc.request("openCapture", {{"path", path}});
  ASSERT_EQ(svc.request("tryReplay")["result"]["replay"], true);
  EXPECT_EQ(svc.request("setFrameEvent", {{"eventId", 2}})["result"], json({{"eventId", 2}}));
  svc.sendLine(R"({"id":9,"method":"setFrameEvent","params":{"eventId":3}})");
  std::string lines = crashLines(svc);
  EXPECT_NE(lines.find("[tavrix] tryReplay access violation: type=read targetAddress=0x" + crashAddress(lib) + "\n"),
            std::string::npos)
      << lines;
}

TEST(CrashContainment, IsNotInstalledBeforeTheFirstLocalStart) {
  if (serviceIsWindowsBuild())
    GTEST_SKIP() << "Linux only: under wine a crash that no filter takes stays in wine's own crash handling "
                    "instead of ending the process";
  LibraryDir lib;
  std::string path = lib.addCaptureJson("early.capture", {{"openFile", {{"crash", "write"}}}});
  ServiceClient svc;
  svc.init(lib.str());
  svc.sendLine(R"({"id":2,"method":"openCapture","params":{"path":")" + path + R"("}})");
  int status = svc.waitExit();
  EXPECT_NE(status, -1);
  EXPECT_NE(status, 0);
  EXPECT_NE(status, kCrashStatus);
  EXPECT_TRUE(svc.stdoutClosed());
  EXPECT_EQ(svc.stderrText().find("tryReplay crashed"), std::string::npos);
}
