/*
 * Starts the service through a lean client and requires its ready line first. Requests carry ids
 * counting up from 1000000. result throws on any reply without "result", and startReplay runs
 * init, openCapture and tryReplay in that order, each through result.
 */
#include "bench_service.h"

#include <cstdlib>
#include <stdexcept>

#include "process_measures.h"
#include "service_paths.h"

namespace bench {

std::string serviceBinary() {
  // An empty TAVRIX_BENCH_SERVICE counts as unset, so the tree's own binary is used.
  const char *other = std::getenv("TAVRIX_BENCH_SERVICE");
  return other && *other ? other : tavrix_test::binaryPath();
}

Service::Service(std::vector<std::string> command) : m_client(std::move(command)) {
  if (m_client.readLine().find("\"ready\":true") == std::string_view::npos) throw std::runtime_error("no ready line");
}

double Service::cpuMs() const { return processCpuMs(m_client.pid()); }

json Service::request(const std::string &method, const json &params) {
  m_client.send(json{{"id", m_nextId++}, {"method", method}, {"params", params}}.dump());
  return json::parse(m_client.readReply());
}

json Service::result(const std::string &method, const json &params) {
  json reply = request(method, params);
  if (!reply.contains("result")) throw std::runtime_error(method + " failed: " + reply.dump().substr(0, 300));
  return reply["result"];
}

void Service::startReplay(const std::string &libraryDir, const std::string &capturePath) {
  result("init", {{"renderdocPath", libraryDir}});
  result("openCapture", {{"path", capturePath}});
  // A tryReplay result without a "replay" field counts as false.
  if (!result("tryReplay").value("replay", false)) throw std::runtime_error("tryReplay failed");
}

}  // namespace bench
