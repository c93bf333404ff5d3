// Shared by the getPipelineState tests: a service with a replay of one capture,
// and checks of result members by JSON pointer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_client.h"

namespace tavrix_test {

// A member check: the value at a JSON pointer, given as JSON text, or kAbsent.
struct MemberCheck {
  std::string path;
  std::string expected;
};
inline const std::string kAbsent = "<absent>";

inline void expectMembers(const json &result, const std::vector<MemberCheck> &checks) {
  for (const MemberCheck &c : checks) {
    SCOPED_TRACE(c.path);
    json::json_pointer ptr(c.path);
    if (c.expected == kAbsent) {
      EXPECT_FALSE(result.contains(ptr)) << result.at(ptr).dump();
      continue;
    }
    ASSERT_TRUE(result.contains(ptr)) << result.dump();
    EXPECT_EQ(result.at(ptr), json::parse(c.expected)) << result.at(ptr).dump();
  }
}

// A service that has started a replay of one capture.
class PipelineSession {
 public:
  explicit PipelineSession(const json &world = json::object()) : lib("full", world) { svc.init(lib.str()); }

  void openFixture(const std::string &fixture) { start(lib.addCapture(fixture)); }
  void openJson(const json &capture, const std::string &name = "inline.capture") {
    start(lib.addCaptureJson(name, capture));
  }
  // Opens a capture and sends tryReplay without waiting: sessions that start
  // together pay the service's 5-second watchdog step once. awaitReplay() ends it.
  void beginJson(const json &capture) {
    json opened = svc.request("openCapture", {{"path", lib.addCaptureJson("inline.capture", capture)}});
    ASSERT_TRUE(opened.contains("result")) << opened.dump();
    svc.sendLine(json{{"id", kStartId}, {"method", "tryReplay"}}.dump());
  }
  void awaitReplay() {
    json replay = svc.waitReply();
    ASSERT_EQ(replay.value("id", 0), kStartId) << replay.dump();
    ASSERT_EQ(replay["result"]["replay"], true) << replay.dump();
  }

  json state(uint32_t eventId) { return result(svc.request("getPipelineState", {{"eventId", eventId}})); }
  json stateAtCurrentEvent() { return result(svc.request("getPipelineState")); }

  std::vector<std::string> trace(const std::string &prefix) const { return lib.traceMatching(prefix); }
  void clearTrace() const { lib.write("trace.log", ""); }

  LibraryDir lib;
  ServiceClient svc;

 private:
  void start(const std::string &path) {
    json opened = svc.request("openCapture", {{"path", path}});
    ASSERT_TRUE(opened.contains("result")) << opened.dump();
    json replay = svc.request("tryReplay");
    ASSERT_EQ(replay["result"]["replay"], true) << replay.dump();
  }
  static constexpr int kStartId = 900000;
  static json result(const json &reply) {
    if (!reply.contains("result")) ADD_FAILURE() << reply.dump();
    return reply.value("result", json::object());
  }
};

}  // namespace tavrix_test
