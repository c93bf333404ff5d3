// The benchmarks' client of a child process on two pipes, as lean as a client
// can be: a request line goes out in one write, replies are read on the
// calling thread into one buffer that is kept and reused, and a line is found
// by looking for its line feed in the bytes just read and handed back in
// place, never copied. A round trip through it costs the child's work and the
// two pipes, so the same client reading the same bytes from a trivial child
// (the pipe floor) measures what the pipes alone cost.
//
// The pipe floor is the benchmark binary itself, started again with
// --pipe-floor <file>: a benchmark's main calls runPipeFloorIfAsked first.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"
#include "service_client.h"

namespace bench {

using json = nlohmann::json;

// CPU time in milliseconds that every thread of a process has had so far, from
// /proc/<pid>/task/*/schedstat: time on a CPU, not time waiting for one on a
// busy machine. Threads that have ended are no longer counted.
inline double processCpuMs(int pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double ns = 0;
  if (DIR *d = opendir(tasks.c_str())) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string path = tasks + "/" + e->d_name + "/schedstat";
      char text[128];
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const ssize_t n = ::read(fd, text, sizeof text - 1);
      ::close(fd);
      if (n <= 0) continue;
      text[n] = 0;
      ns += std::strtod(text, nullptr);
    }
    closedir(d);
  }
  return ns / 1e6;
}

// Minor page faults of a whole process so far, from /proc/<pid>/stat.
inline long processFaults(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = text.rfind(')');
  if (at == std::string::npos) return -1;
  const char *p = text.c_str() + at + 2;  // the state, then minflt is the eighth field on
  for (int field = 1; field < 8 && *p; p++)
    if (*p == ' ') field++;
  return std::strtol(p, nullptr, 10);
}

// What the scheduler and the memory manager did to a process, for telling a
// slow process from a slow machine: per thread (by name) its CPU time,
// migrations between cores and switches, from /proc/<pid>/task/*/sched; the
// process's huge pages (smaps_rollup) and where its main heap starts (maps).
// Threads are told apart by name and by their place in the order of thread ids.
struct SchedSnapshot {
  struct Thread {
    std::string name;
    double cpuMs = 0;
    long migrations = 0, voluntary = 0, involuntary = 0;
  };
  std::vector<Thread> threads;
  long anonHugeKiB = -1;
  unsigned long heapStart = 0;

  static SchedSnapshot of(int pid) {
    SchedSnapshot s;
    const std::string root = "/proc/" + std::to_string(pid);
    std::vector<long> tids;
    if (DIR *d = opendir((root + "/task").c_str())) {
      while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') tids.push_back(std::strtol(e->d_name, nullptr, 10));
      closedir(d);
    }
    std::sort(tids.begin(), tids.end());
    {
      for (size_t k = 0; k < tids.size(); k++) {
        const std::string task = root + "/task/" + std::to_string(tids[k]);
        std::ifstream commFile(task + "/comm");
        std::string name;
        std::getline(commFile, name);
        name += "#" + std::to_string(k);  // threads start in the same order in every process
        Thread t{name};
        std::ifstream sched(task + "/sched");
        std::string line;
        auto value = [&](const char *key, double &to) {
          if (line.rfind(key, 0) != 0) return;
          const size_t colon = line.find(':');
          if (colon != std::string::npos) to = std::strtod(line.c_str() + colon + 1, nullptr);
        };
        double cpu = 0, mig = 0, vol = 0, invol = 0;
        while (std::getline(sched, line)) {
          value("se.sum_exec_runtime", cpu);
          value("se.nr_migrations", mig);
          value("nr_voluntary_switches", vol);
          value("nr_involuntary_switches", invol);
        }
        t.cpuMs = cpu;
        t.migrations = long(mig);
        t.voluntary = long(vol);
        t.involuntary = long(invol);
        bool merged = false;
        for (Thread &o : s.threads)
          if (o.name == t.name) {
            o.cpuMs += t.cpuMs;
            o.migrations += t.migrations;
            o.voluntary += t.voluntary;
            o.involuntary += t.involuntary;
            merged = true;
          }
        if (!merged) s.threads.push_back(t);
      }
    }
    std::ifstream rollup(root + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
      if (line.rfind("AnonHugePages:", 0) == 0) s.anonHugeKiB = std::strtol(line.c_str() + 14, nullptr, 10);
    std::ifstream maps(root + "/maps");
    while (std::getline(maps, line))
      if (line.find("[heap]") != std::string::npos) s.heapStart = std::strtoul(line.c_str(), nullptr, 16);
    return s;
  }

  // One line of what changed from before to this, per request of count.
  void print(const char *who, const SchedSnapshot &before, int count) const {
    std::printf("  %s: heap at 0x%lx (%lu KiB into its 2 MiB page), huge pages %ld KiB;", who, heapStart,
                (heapStart % (2ul << 20)) >> 10, anonHugeKiB);
    for (const Thread &t : threads) {
      Thread b;
      for (const Thread &o : before.threads)
        if (o.name == t.name) b = o;
      const double cpu = t.cpuMs - b.cpuMs;
      if (cpu < 0.05 * count / 1000.0 && t.migrations == b.migrations) continue;
      std::printf(" %s %.3f ms cpu, %.3f migrations, %.2f+%.2f switches a request;", t.name.c_str(), cpu / count,
                  double(t.migrations - b.migrations) / count, double(t.voluntary - b.voluntary) / count,
                  double(t.involuntary - b.involuntary) / count);
    }
    std::printf("\n");
  }
};

inline void writeAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to the child failed");
    data += n;
    size -= size_t(n);
  }
}

class LeanClient {
 public:
  // Starts argv[0] with its standard input and output on pipes and its
  // standard error on stderrPath (/dev/null unless given).
  explicit LeanClient(std::vector<std::string> argv, const std::string &stderrPath = "/dev/null")
      : m_child({.command = std::move(argv), .stderrFile = stderrPath}) {}
  ~LeanClient() {
    // The child ends once its input has; a stuck one is killed after a bound
    // (by its owner).
    m_child.input().close();
    m_child.output().close();
    m_child.waitExit(std::chrono::seconds(30));
  }
  LeanClient(const LeanClient &) = delete;
  LeanClient &operator=(const LeanClient &) = delete;

  int pid() const { return m_child.pid(); }

  // The line and its line feed in one write.
  void send(std::string_view line) {
    iovec iov[2] = {{const_cast<char *>(line.data()), line.size()}, {const_cast<char *>("\n"), 1}};
    const int in = m_child.input().get();
    const ssize_t n = ::writev(in, iov, 2);
    if (n == ssize_t(line.size() + 1)) return;
    if (n < 0) throw std::runtime_error("write to the child failed");
    if (size_t(n) < line.size()) writeAll(in, line.data() + n, line.size() - size_t(n));
    writeAll(in, "\n", 1);
  }
  void sendRaw(std::string_view bytes) { writeAll(m_child.input().get(), bytes.data(), bytes.size()); }

  // The next line without its line feed, valid until the next read.
  std::string_view readLine() {
    for (;;) {
      if (const void *nl = std::memchr(m_buf.get() + m_scan, '\n', m_end - m_scan)) {
        const size_t at = size_t(static_cast<const char *>(nl) - m_buf.get());
        std::string_view line(m_buf.get() + m_begin, at - m_begin);
        m_begin = m_scan = at + 1;
        return line;
      }
      m_scan = m_end;
      fill();
    }
  }

  std::string_view roundTrip(std::string_view request) {
    send(request);
    return readLine();
  }

  // A step of perBlock round trips one after another, timed as one: a single
  // round trip of some microseconds is mostly the noise of the clock and of
  // the scheduler's wake-ups.
  std::function<void()> roundTripBlock(std::string request, int perBlock) {
    return [this, request = std::move(request), perBlock] {
      for (int i = 0; i < perBlock; i++) roundTrip(request);
    };
  }

  // The next line that is not a notification (one that begins {"method":).
  std::string_view readReply() {
    for (;;) {
      std::string_view line = readLine();
      if (line.rfind("{\"method\":", 0) != 0) return line;
    }
  }

 private:
  // Reads what the pipe holds after the bytes kept; a partial line moves to the
  // front first, and the buffer grows only when a line outgrows it.
  void fill() {
    if (m_begin == m_end) {
      m_begin = m_scan = m_end = 0;
    } else if (m_begin > 0 && m_end == m_size) {
      std::memmove(m_buf.get(), m_buf.get() + m_begin, m_end - m_begin);
      m_end -= m_begin;
      m_scan -= m_begin;
      m_begin = 0;
    }
    if (m_end == m_size) {
      const size_t size = m_size * 2;
      auto bigger = std::make_unique_for_overwrite<char[]>(size);
      std::memcpy(bigger.get(), m_buf.get() + m_begin, m_end - m_begin);
      m_end -= m_begin;
      m_scan -= m_begin;
      m_begin = 0;
      m_buf = std::move(bigger);
      m_size = size;
    }
    ssize_t n;
    do {
      n = ::read(m_child.output().get(), m_buf.get() + m_end, m_size - m_end);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) throw std::runtime_error("the child's output ended");
    m_end += size_t(n);
  }

  tavrix_test::ChildProcess m_child;
  size_t m_size = 1 << 16;
  std::unique_ptr<char[]> m_buf = std::make_unique_for_overwrite<char[]>(m_size);
  size_t m_begin = 0, m_scan = 0, m_end = 0;  // unread bytes [m_begin, m_end), searched up to m_scan
};

// The service binary: this tree's, or the one TAVRIX_BENCH_SERVICE names, so
// that one benchmark can time two builds of the service against each other.
inline std::string serviceBinary() {
  const char *other = std::getenv("TAVRIX_BENCH_SERVICE");
  return other && *other ? other : tavrix_test::binaryPath();
}

// The service, started through a lean client: the ready line read, and the
// plain requests of setting up a session.
class Service {
 public:
  // command starts the service in its place, as `wine <dir>/tavrix.exe`.
  explicit Service(std::vector<std::string> command = {serviceBinary()}) : m_client(std::move(command)) {
    if (m_client.readLine().find("\"ready\":true") == std::string_view::npos) throw std::runtime_error("no ready line");
  }
  LeanClient &client() { return m_client; }
  int pid() const { return m_client.pid(); }
  double cpuMs() const { return processCpuMs(m_client.pid()); }

  // The reply to {"id","method","params"}, parsed; notifications on the way are skipped.
  json request(const std::string &method, const json &params = json::object()) {
    m_client.send(json{{"id", m_nextId++}, {"method", method}, {"params", params}}.dump());
    return json::parse(m_client.readReply());
  }
  // The result of a request that must succeed.
  json result(const std::string &method, const json &params = json::object()) {
    json reply = request(method, params);
    if (!reply.contains("result")) throw std::runtime_error(method + " failed: " + reply.dump().substr(0, 300));
    return reply["result"];
  }
  // init with the library directory, the capture opened and its replay started.
  void startReplay(const std::string &libraryDir, const std::string &capturePath) {
    result("init", {{"renderdocPath", libraryDir}});
    result("openCapture", {{"path", capturePath}});
    if (!result("tryReplay").value("replay", false)) throw std::runtime_error("tryReplay failed");
  }

 private:
  LeanClient m_client;
  int m_nextId = 1000000;
};

// In the floor child: the ready line, then for every line read the file's
// bytes and a line feed, written as the service writes its replies into a pipe
// as large as the service makes its own. Returns -1 when the binary was not
// started as the floor.
inline int runPipeFloorIfAsked(int argc, char **argv) {
  if (argc != 3 || std::strcmp(argv[1], "--pipe-floor") != 0) return -1;
  std::ifstream file(argv[2], std::ios::binary);
  std::string reply((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  reply.push_back('\n');
  (void)fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  try {
    static const char kReady[] = "{\"protocol\":\"tavrix/1.0\",\"ready\":true}\n";
    writeAll(STDOUT_FILENO, kReady, sizeof kReady - 1);
    std::vector<char> in(1 << 16);
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, in.data(), in.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      for (ssize_t i = 0; i < n; i++)
        if (in[size_t(i)] == '\n') writeAll(STDOUT_FILENO, reply.data(), reply.size());
    }
  } catch (const std::exception &) {
    return 1;
  }
}

// A floor child answering every line with reply (one line, without its line feed).
class PipeFloor {
 public:
  explicit PipeFloor(std::string_view reply) {
    m_file = std::filesystem::temp_directory_path() / ("tavrix-floor-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(s_count++) + ".txt");
    std::ofstream(m_file, std::ios::binary).write(reply.data(), std::streamsize(reply.size()));
    m_client = std::make_unique<LeanClient>(
        std::vector<std::string>{std::filesystem::read_symlink("/proc/self/exe").string(), "--pipe-floor", m_file.string()});
    m_client->readLine();  // the ready line
  }
  ~PipeFloor() {
    m_client.reset();
    std::error_code ec;
    std::filesystem::remove(m_file, ec);
  }
  LeanClient &client() { return *m_client; }

 private:
  static inline int s_count = 0;
  std::filesystem::path m_file;
  std::unique_ptr<LeanClient> m_client;
};

}  // namespace bench
