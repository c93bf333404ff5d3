// The tests' client itself: a service that fails to start or stops answering
// fails the test with what was waited for and the service's standard error,
// and ends nothing else (the client's threads are joined on the way out).
#include <gtest/gtest.h>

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
