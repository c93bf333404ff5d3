// A client of the service as an editor is one: starts the built binary, writes
// request lines, reads replies and notifications and standard error, with a bound
// on every wait. Its start and ready line are in service_client_start.cpp, its
// lines and waits in service_client_lines.cpp.
//
// This header also brings in what the tests use with it: the paths of the
// service and the stand-in, the test's folders, the text helpers and the
// bounds of the waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "exchange_log.h"
#include "library_dir.h"
#include "pipe_reader.h"
#include "service_paths.h"
#include "text_helpers.h"
#include "wait_bounds.h"

namespace tavrix_test {

using json = nlohmann::json;

// Whatever a wait of the client did not get: what it waited for, how long, and
// the service's state and standard error so far. gtest reports it as the test's
// failure.
class ServiceWaitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ServiceClient {
 public:
  struct StartOptions {
    std::string workDir;               // the current directory when empty
    std::vector<std::string> env;      // "NAME=value" entries set in the service's environment
    std::vector<std::string> command;  // program and arguments started in the service's place
    // Program and arguments that start the service (and its launcher, when one
    // is set) as their last arguments, e.g. to give it a mount namespace of its own.
    std::vector<std::string> prefix;
    // The service's address space in bytes (ChildOptions::addressSpaceLimit), 0 for none.
    unsigned long long addressSpaceLimit = 0;
  };
  // Starts the binary and waits for the ready line (ServiceWaitError when
  // none comes; the process is then killed and the readers joined). A command
  // starts in its place, as the benchmarks' pipe floor does.
  //
  // Under wine every service shares the run's one wine server (the one
  // scripts/wine-env.sh started, whose desktop is up): an env that changes
  // TMPDIR or WINEPREFIX is refused, and once the ready line came the
  // prefix's wine servers are looked at, failing (std::runtime_error) when
  // another one serves it. A wine server lives while any of its processes
  // does, so the service's own, had it one, is there to be seen.
  explicit ServiceClient(const StartOptions &options);
  explicit ServiceClient(const std::string &workDir = {}, const std::vector<std::string> &command = {})
      : ServiceClient(StartOptions{.workDir = workDir, .command = command}) {}
  ~ServiceClient();
  ServiceClient(const ServiceClient &) = delete;
  ServiceClient &operator=(const ServiceClient &) = delete;

  const json &readyLine() const { return m_ready; }
  int pid() const { return m_process.pid(); }

  void sendLine(const std::string &line);  // writes line + "\n"
  void sendRaw(const std::string &bytes);  // writes bytes unchanged
  // Writes head, count times unit, tail and a line feed without holding the
  // line: for lines of hundreds of megabytes. Each wait for the service to take
  // more has the bound; ServiceWaitError when it took nothing for that long.
  void sendRepeated(const std::string &head, const std::string &unit, size_t count, const std::string &tail,
                    std::chrono::milliseconds bound = kWait);
  // Sends {"id","method","params"} and returns the reply with that id; the
  // notifications before it are kept (notifications()).
  json request(const std::string &method, const json &params = json::object());
  json requestWithId(int id, const std::string &method, const json &params = json::object());

  // The next line of standard output, parsed; nullopt after the bound.
  std::optional<json> nextLine(std::chrono::milliseconds bound = kWait);
  std::optional<std::string> nextRawLine(std::chrono::milliseconds bound = kWait);
  // The next reply line carrying an id; notifications on the way are kept.
  // ServiceWaitError when none came within the bound.
  json waitReply(std::chrono::milliseconds bound = kWait);
  std::vector<json> notifications() const { return m_notifications; }
  std::vector<json> notifications(const std::string &method) const;
  void clearNotifications() { m_notifications.clear(); }
  // Reads notifications, with no request pending, until `count` of `method`
  // were kept in all; false after the bound.
  bool waitNotifications(const std::string &method, size_t count, std::chrono::milliseconds bound = kWait);

  // Standard error so far; waiting for a text to appear in it.
  std::string stderrText() const;
  bool waitStderr(const std::string &text, std::chrono::milliseconds bound = kWait) const;

  // A convenience for the usual start: init with a library directory.
  json init(const std::string &dir);

  void closeStdin();
  // True when standard error ended (the process closed it).
  bool stderrClosed(std::chrono::milliseconds bound = kWait);
  // Exit status (WEXITSTATUS), or 128+signal; -1 when still running after the bound.
  int waitExit(std::chrono::milliseconds bound = kWait);
  // True when standard output ended (the process closed it).
  bool stdoutClosed(std::chrono::milliseconds bound = kWait);

 private:
  void startReaders();
  void onStdout(const char *data, size_t n);
  void onStderr(const char *data, size_t n);
  // Waits until ready() holds (m_lock held), by the rule of kWait; false after the bound.
  // ready is looked at whenever a line or a byte comes, and every `look`.
  bool waitFor(std::unique_lock<std::mutex> &lock, std::chrono::milliseconds bound, const std::function<bool()> &ready,
               std::chrono::milliseconds look = std::chrono::seconds(1)) const;
  // The failure of a wait: what, how long, the process's state and standard error.
  [[noreturn]] void failWait(const std::string &what, std::chrono::milliseconds bound);

  // The service's process and its pipes: killed and reaped on every way out
  // unless it was. First: destroyed last, after the readers were joined.
  ChildProcess m_process;
  int m_nextId = 1;
  json m_ready;

  mutable std::mutex m_lock;
  mutable std::condition_variable m_cv;
  std::deque<std::string> m_lines;
  std::string m_pendingLine;
  uint64_t m_stdoutBytes = 0;
  std::string m_stderr;
  bool m_stdoutEof = false;
  bool m_stderrEof = false;
  ExchangeLog m_log;  // when asked for
  std::vector<json> m_notifications;
  PipeReader m_outReader;  // last: stopped and joined first
  PipeReader m_errReader;
};

}  // namespace tavrix_test
