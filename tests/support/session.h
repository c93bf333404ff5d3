// The usual test session: a service bound to the stand-in, with one capture
// open and its replay started.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "service_client.h"

namespace tavrix_test {

struct SessionOptions {
  json world = json::object();      // the stand-in's world file
  std::string tmpdir;               // the service's TMPDIR; empty: the "tmp" folder of the library directory.
                                    // Linux only: a wine service keeps the run's (serviceTmpdirEnv)
  std::vector<std::string> prefix;  // what starts the service (ServiceClient::StartOptions::prefix)
};

class Session {
 public:
  // capture: a fixture name (a string) or the capture itself (an object).
  explicit Session(const json &capture, const SessionOptions &options = {}) : Session(capture, options, false) {
    awaitReplay();
  }

  // Sessions whose replays start at the same time: every start waits for the
  // service's 5-second watchdog step, so a table of captures pays it once.
  static std::vector<std::unique_ptr<Session>> startAll(const std::vector<json> &captures,
                                                        const SessionOptions &options = {}) {
    std::vector<std::unique_ptr<Session>> sessions;
    for (const json &c : captures) sessions.push_back(std::unique_ptr<Session>(new Session(c, options, false)));
    for (auto &s : sessions) s->awaitReplay();
    return sessions;
  }

  json request(const std::string &method, const json &params = json::object()) { return svc.request(method, params); }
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

  // The trace lines that start with prefix, or every line for an empty prefix.
  std::vector<std::string> trace(const std::string &prefix = {}) const { return lib.traceMatching(prefix); }
  void clearTrace() const { lib.write("trace.log", ""); }

  LibraryDir lib;
  std::filesystem::path tmp;
  ServiceClient svc;

 private:
  // Opens the capture and sends tryReplay without waiting for its reply.
  Session(const json &capture, const SessionOptions &options, bool)
      : lib("full", options.world),
        tmp(options.tmpdir.empty() ? lib.path() / "tmp" : std::filesystem::path(options.tmpdir)),
        svc(startOptions(options, tmp)) {
    svc.init(lib.str());
    std::string path = capture.is_string() ? lib.addCapture(capture.get<std::string>())
                                           : lib.addCaptureJson("frame.capture", capture);
    json opened = svc.request("openCapture", {{"path", path}});
    if (!opened.contains("result")) throw std::runtime_error("openCapture failed: " + opened.dump());
    svc.sendLine(json{{"id", kStartId}, {"method", "tryReplay"}}.dump());
  }
  static ServiceClient::StartOptions startOptions(const SessionOptions &options, const std::filesystem::path &tmp) {
    if (!options.tmpdir.empty() && serviceIsWindowsBuild())
      throw std::invalid_argument("a wine service's temporary directory cannot be placed: " + options.tmpdir);
    if (options.tmpdir.empty()) std::filesystem::create_directories(tmp);
    return {.env = serviceTmpdirEnv(tmp), .prefix = options.prefix};
  }
  void awaitReplay() {
    json started = svc.waitReply();
    if (started.value("id", 0) != kStartId || !started["result"].value("replay", false))
      throw std::runtime_error("tryReplay failed: " + started.dump());
  }
  static constexpr int kStartId = 900000;
};

// One session per case, all started together; makeCapture gives a case's capture.
template <typename Cases, typename MakeCapture>
std::vector<std::unique_ptr<Session>> startEach(const Cases &cases, MakeCapture makeCapture) {
  std::vector<json> captures;
  for (const auto &c : cases) captures.push_back(makeCapture(c));
  return Session::startAll(captures);
}

}  // namespace tavrix_test
