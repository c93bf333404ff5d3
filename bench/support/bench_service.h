// The service as a benchmark starts it: through a lean client, its ready line
// read, with the plain requests of setting up a session.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lean_client.h"

namespace bench {

using json = nlohmann::json;

// The service binary: this tree's, or the one TAVRIX_BENCH_SERVICE names, so
// that one benchmark can time two builds of the service against each other.
std::string serviceBinary();

class Service {
 public:
  // command starts the service in its place, as `wine <dir>/tavrix.exe`.
  explicit Service(std::vector<std::string> command = {serviceBinary()});
  LeanClient &client() { return m_client; }
  int pid() const { return m_client.pid(); }
  double cpuMs() const;  // processCpuMs of the service

  // The reply to {"id","method","params"}, parsed; notifications on the way are skipped.
  json request(const std::string &method, const json &params = json::object());
  // The result of a request that must succeed.
  json result(const std::string &method, const json &params = json::object());
  // init with the library directory, the capture opened and its replay started.
  void startReplay(const std::string &libraryDir, const std::string &capturePath);

 private:
  LeanClient m_client;
  int m_nextId = 1000000;
};

}  // namespace bench
