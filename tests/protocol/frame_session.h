// A service with a replay of one capture running, for the frame query tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "service_client.h"

namespace tavrix_test {

struct FrameSession {
  LibraryDir lib;
  ServiceClient svc;

  // capture: a fixture name (a string) or the capture itself (an object).
  explicit FrameSession(const json &capture) : FrameSession(capture, false) { awaitReplay(); }

  // Several sessions whose replays start at the same time: every start waits for
  // the service's 5-second watchdog step, so a table of captures pays it once.
  static std::vector<std::unique_ptr<FrameSession>> startAll(const std::vector<json> &captures) {
    std::vector<std::unique_ptr<FrameSession>> sessions;
    for (const json &c : captures) sessions.push_back(std::unique_ptr<FrameSession>(new FrameSession(c, false)));
    for (auto &s : sessions) s->awaitReplay();
    return sessions;
  }

  json result(const std::string &method, const json &params = json::object()) {
    json reply = svc.request(method, params);
    if (!reply.contains("result")) ADD_FAILURE() << method << ": " << reply.dump();
    return reply.value("result", json());
  }
  json error(const std::string &method, const json &params = json::object()) {
    json reply = svc.request(method, params);
    if (!reply.contains("error")) ADD_FAILURE() << method << " succeeded: " << reply.dump();
    return reply.value("error", json());
  }

 private:
  // Opens the capture and sends tryReplay without waiting for its reply.
  FrameSession(const json &capture, bool) {
    svc.init(lib.str());
    std::string path = capture.is_string() ? lib.addCapture(capture.get<std::string>())
                                           : lib.addCaptureJson("frame.capture", capture);
    json opened = svc.request("openCapture", {{"path", path}});
    if (!opened.contains("result")) throw std::runtime_error("openCapture failed: " + opened.dump());
    svc.sendLine(json{{"id", kStartId}, {"method", "tryReplay"}}.dump());
  }
  void awaitReplay() {
    json started = svc.waitReply();
    if (started.value("id", 0) != kStartId || !started["result"].value("replay", false))
      throw std::runtime_error("tryReplay failed: " + started.dump());
  }
  static constexpr int kStartId = 900000;
};

}  // namespace tavrix_test
