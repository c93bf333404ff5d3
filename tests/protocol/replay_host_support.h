// What the replay-host tests share: a service with the stand-in whose world
// names remote servers, and the checks every such test ends with.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service_client.h"

namespace tavrix_test {

// A url with a protocol the stand-in has no device controller for, and one without any.
inline const std::string kHostUrl = "tcp://replayhost:38920";
inline const std::string kPlainUrl = "otherhost:38920";

struct HostSession {
  LibraryDir lib;
  ServiceClient svc;

  explicit HostSession(json servers, json world = json::object(), const std::string &variant = "full")
      : lib(variant, withServers(std::move(world), std::move(servers))) {
    svc.init(lib.str());
  }

  json setHost(const std::string &url = kHostUrl) { return svc.request("setReplayHost", {{"url", url}}); }
  void setServers(json servers, json world = json::object()) { lib.setWorld(withServers(std::move(world), std::move(servers))); }

  size_t count(const std::string &tracePrefix) const { return lib.traceMatching(tracePrefix).size(); }

  bool waitTrace(const std::string &tracePrefix, size_t n, std::chrono::milliseconds bound = kWait) const {
    return lib.waitTrace(tracePrefix, n, bound);
  }

  // No two calls on one connection overlapped, and nothing else the stand-in
  // counts as a fault happened.
  void expectNoAnomalies() const { EXPECT_EQ(lib.traceMatching("ANOMALY"), std::vector<std::string>{}); }

  static json withServers(json world, json servers) {
    world["remoteServers"] = std::move(servers);
    return world;
  }
};

inline json disconnectedNote(const std::string &url, const std::string &error) {
  return {{"method", "replayHostDisconnected"}, {"params", {{"error", error}, {"url", url}}}};
}

}  // namespace tavrix_test
