// A service with a replay of one capture running, for the frame query tests.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "service_client.h"

namespace tavrix_test {

struct FrameSession {
  LibraryDir lib;
  ServiceClient svc;

  // capture: a fixture name (a string) or the capture itself (an object).
  explicit FrameSession(const json &capture) {
    svc.init(lib.str());
    std::string path = capture.is_string() ? lib.addCapture(capture.get<std::string>())
                                           : lib.addCaptureJson("frame.capture", capture);
    json opened = svc.request("openCapture", {{"path", path}});
    if (!opened.contains("result")) throw std::runtime_error("openCapture failed: " + opened.dump());
    json started = svc.request("tryReplay");
    if (!started["result"].value("replay", false)) throw std::runtime_error("tryReplay failed: " + started.dump());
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
};

}  // namespace tavrix_test
