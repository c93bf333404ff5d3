// The tests' client itself: a service that fails to start or stops answering
// fails the test with what was waited for and the service's standard error,
// and ends nothing else (the client's threads are joined on the way out); a
// child that cannot start leaves no descriptor open.
#include <gtest/gtest.h>

#include <filesystem>

#include "service_client.h"

using namespace tavrix_test;

namespace {

// The message of the ServiceWaitError that f throws, or a failure.
template <typename F>
std::string waitErrorOf(F f) {
  try {
    f();
  } catch (const ServiceWaitError &e) {
    return e.what();
  }
  ADD_FAILURE() << "no ServiceWaitError";
  return {};
}

}  // namespace

TEST(TestClient, AFailedStartOrAnEndedServiceFailsTheTestWithItsStandardError) {
  struct Case {
    const char *what;
    std::string script;
    bool ready;
    std::string message;
  } cases[] = {
      {"no ready line", "echo cannot start >&2; exit 3", false,
       "no ready line from the service: its standard output ended; it exited with status 3; its standard error so "
       "far:\ncannot start\n"},
      {"no reply", "echo '{\"ready\":true}'; echo gone >&2", true,
       "no reply from the service: its standard output ended; it exited with status 0; its standard error so "
       "far:\ngone\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> command = {"/bin/sh", "-c", c.script};
    if (!c.ready) {
      EXPECT_EQ(waitErrorOf([&] { ServiceClient svc({}, command); }), c.message);
      continue;
    }
    ServiceClient svc({}, command);
    EXPECT_EQ(svc.readyLine(), json({{"ready", true}}));
    EXPECT_EQ(waitErrorOf([&] { svc.waitReply(); }), c.message);
  }
}

namespace {

size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) n++;
  return n;
}

}  // namespace

TEST(TestClient, AChildThatCannotStartLeavesNoDescriptorOpen) {
  TempDir dir;
  struct Case {
    const char *what;
    ChildOptions options;
  } cases[] = {
      {"no such program", {.command = {(dir / "absent").string()}}},
      {"no such launcher", {.command = {"/bin/true"}, .launcher = (dir / "absent-launcher").string()}},
      {"no such prefix", {.command = {"/bin/true"}, .prefix = {(dir / "absent-prefix").string(), "-x"}}},
      {"standard error in no folder", {.command = {"/bin/true"}, .stderrFile = (dir / "absent/err.txt").string()}},
      {"no such working folder", {.command = {"/bin/true"}, .workDir = (dir / "absent").string()}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = openDescriptors();
    EXPECT_THROW(ChildProcess child(c.options), std::runtime_error);
    EXPECT_EQ(openDescriptors(), before);
  }
  // A command in the service's place that cannot start fails the client's start alike.
  const size_t before = openDescriptors();
  EXPECT_THROW(ServiceClient({}, {(dir / "absent").string()}), std::runtime_error);
  EXPECT_EQ(openDescriptors(), before);
}
