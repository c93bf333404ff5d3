// Measuring a large reply in one process: the service's round trip, the JSON
// library's dump of the same reply, and the pipe floor (a trivial child
// process that answers each request line with the same reply bytes, read by
// the same client). The steps run interleaved, one of each per round, so that
// a slow moment of the machine falls on all of them; medians and spread are
// reported per step, and the ratios per round.
//
// A benchmark's main calls runPipeFloorIfAsked first: the floor child is the
// benchmark binary itself, started again with --pipe-floor <file>.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "service_client.h"

namespace reply_bench {

using tavrix_test::ServiceClient;

// In the floor child: the ready line, then the file's bytes and a line feed for
// every line read. Returns -1 when the binary was not started as the floor.
inline int runPipeFloorIfAsked(int argc, char **argv) {
  if (argc != 3 || std::strcmp(argv[1], "--pipe-floor") != 0) return -1;
  std::ifstream in(argv[2], std::ios::binary);
  std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  reply.push_back('\n');
  auto writeAll = [](const std::string &bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  };
  if (!writeAll("{\"protocol\":\"tavrix/1.0\",\"ready\":true}\n")) return 1;
  std::string line;
  while (std::getline(std::cin, line))
    if (!writeAll(reply)) return 1;
  return 0;
}

// A floor child answering with reply (one line, without its line feed).
class PipeFloor {
 public:
  explicit PipeFloor(const std::string &reply) {
    m_file = std::filesystem::temp_directory_path() / ("tavrix-floor-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(s_count++) + ".txt");
    std::ofstream(m_file, std::ios::binary) << reply;
    m_client = std::make_unique<ServiceClient>(
        std::string(), std::vector<std::string>{std::filesystem::read_symlink("/proc/self/exe").string(),
                                                "--pipe-floor", m_file.string()});
  }
  ~PipeFloor() {
    m_client.reset();
    std::error_code ec;
    std::filesystem::remove(m_file, ec);
  }
  ServiceClient &client() { return *m_client; }

 private:
  static inline int s_count = 0;
  std::filesystem::path m_file;
  std::unique_ptr<ServiceClient> m_client;
};

// The child processes of this one (a service started by a ServiceClient among them).
inline std::vector<int> childProcesses() {
  std::vector<int> out;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
      for (int pid; in >> pid;) out.push_back(pid);
    }
    closedir(d);
  }
  return out;
}

// CPU time of a process's main thread in milliseconds, from /proc/<pid>/schedstat:
// time on the CPU, not time waiting for it on a busy machine.
inline double cpuMs(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e6;
}

// A service started through a client, with its process id in pid.
inline std::unique_ptr<ServiceClient> startService(int &pid) {
  std::vector<int> before = childProcesses();
  auto svc = std::make_unique<ServiceClient>();
  for (int p : childProcesses())
    if (std::find(before.begin(), before.end(), p) == before.end()) pid = p;
  return svc;
}

// One request line through a client, to its reply line.
inline std::string roundTrip(ServiceClient &client, const std::string &request) {
  client.sendLine(request);
  auto line = client.nextRawLine(std::chrono::seconds(120));
  if (!line) throw std::runtime_error("no reply to " + request.substr(0, 80));
  return std::move(*line);
}

struct Step {
  std::string name;
  std::function<void()> run;
  std::vector<double> ms;
};

// Milliseconds of each step, one of each per round after a round of warm-up.
inline void interleave(std::vector<Step> &steps, int rounds) {
  for (int r = -1; r < rounds; r++) {
    for (Step &s : steps) {
      auto t0 = std::chrono::steady_clock::now();
      s.run();
      auto t1 = std::chrono::steady_clock::now();
      if (r >= 0) s.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
}

inline double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  double at = q * double(v.size() - 1);
  size_t lo = size_t(at);
  size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

inline void printStep(const Step &s) {
  std::printf("  %-34s median %9.3f ms   p10 %9.3f   p90 %9.3f   min %9.3f   max %9.3f   (%zu rounds)\n",
              s.name.c_str(), quantile(s.ms, 0.5), quantile(s.ms, 0.1), quantile(s.ms, 0.9),
              quantile(s.ms, 0.0), quantile(s.ms, 1.0), s.ms.size());
}

// The ratio a / b per round: median, p10 and p90; with the goal when there is one.
inline double printRatio(const Step &a, const Step &b, double goal = 0) {
  std::vector<double> r;
  for (size_t i = 0; i < a.ms.size() && i < b.ms.size(); i++) r.push_back(a.ms[i] / b.ms[i]);
  double med = quantile(r, 0.5);
  std::printf("  %s / %s: median %.2fx (p10 %.2fx, p90 %.2fx)", a.name.c_str(), b.name.c_str(), med,
              quantile(r, 0.1), quantile(r, 0.9));
  if (goal > 0) std::printf("   goal %.1fx: %s", goal, med <= goal ? "met" : "NOT met");
  std::printf("\n");
  return med;
}

inline std::string libraryDump(const std::string &line) {
  return nlohmann::json::parse(line).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The three steps of a large reply, run and reported; the service's reply
// must equal the library's dump byte for byte.
// With the service's process id, also the CPU time its main thread spent per
// request (time on the CPU, not waiting for it on a busy machine).
inline void measureReply(const std::string &title, ServiceClient &service, const std::string &request, int rounds,
                         double goal, int servicePid = -1) {
  const std::string reply = roundTrip(service, request);
  const nlohmann::json document = nlohmann::json::parse(reply);
  if (libraryDump(reply) != reply) throw std::runtime_error(title + ": the reply is not the library's dump");
  PipeFloor floor(reply);
  std::vector<Step> steps;
  std::vector<double> serviceCpu;
  steps.push_back({"service round trip", [&] {
                     const double before = servicePid > 0 ? cpuMs(servicePid) : 0;
                     roundTrip(service, request);
                     if (servicePid > 0) serviceCpu.push_back(cpuMs(servicePid) - before);
                   },
                   {}});
  steps.push_back({"library dump of the reply", [&] {
                     std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                     if (text.size() != reply.size()) throw std::runtime_error("dump differs");
                   },
                   {}});
  steps.push_back({"pipe floor round trip", [&] { roundTrip(floor.client(), request); }, {}});
  interleave(steps, rounds);
  std::printf("%s (reply %zu bytes)\n", title.c_str(), reply.size());
  for (const Step &s : steps) printStep(s);
  if (!serviceCpu.empty()) {
    serviceCpu.erase(serviceCpu.begin());  // the warm-up round's
    const Step cpu{"service main-thread CPU", nullptr, serviceCpu};
    printStep(cpu);
    printRatio(cpu, steps[1]);
  }
  printRatio(steps[0], steps[1], goal);
  printRatio(steps[0], steps[2]);
  std::fflush(stdout);
}

}  // namespace reply_bench
