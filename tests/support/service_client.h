// A client of the service as an editor is one: starts the built binary, writes
// request lines, reads replies and notifications and standard error, with a bound
// on every wait. Also prepares library directories holding the stand-in.
//
// When the test process's environment names a directory in
// TAVRIX_TEST_EXCHANGE_LOG, each client writes the bytes it sends to
// <dir>/<pid>-<n>.in and those it reads from standard output to <dir>/<pid>-<n>.out,
// for the check of every exchanged line against docs/protocol.schema.json. The
// variable is not passed on to the service.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavrix_test {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The bound of a wait for a line or a state. Waits end as soon as it comes, so
// the bound is generous: a sanitized build on two busy cores is many times
// slower than a plain one on an idle machine. A wait of kWait or more counts
// only the time the service makes no progress: while it takes processor time,
// waits runnable for a busy core, writes to its standard output or, under
// wine, its wine server works, the wait goes on (up to kWaitCap in all),
// so a multi-megabyte request on busy cores is no failure. Shorter bounds (a
// line that must not come) are plain time.
constexpr auto kWait = std::chrono::seconds(60);
constexpr auto kWaitCap = std::chrono::seconds(600);

// The service and the stand-in: the build's own, or those that TAVRIX_TEST_SERVICE
// and TAVRIX_TEST_STANDIN_ROOT name (the Windows build's, under wine), started
// through TAVRIX_TEST_LAUNCHER when it is set (wine).
std::string binaryPath();
std::string standinPath(const std::string &variant = "full");  // the variant's renderdoc.dll
std::string serviceLauncher();
bool serviceIsWindowsBuild();
// An absolute path as the service spells what it made of it: unchanged on
// Linux; for the Windows build under wine a drive-Z path with backslashes.
std::string serviceSeesPath(const std::filesystem::path &p);
// The other way: where a path the service names is on this machine (for the
// Windows build, wine's drive Z: or the prefix's drive C:).
std::filesystem::path localPathOf(std::string servicePath);

// Why a case is left out for the Windows build under wine.
constexpr const char *kTmpdirIsLinuxOnly =
    "Linux only: places the service's temporary directory through TMPDIR, which wine does not hand to "
    "GetTempPathW (the Windows cases find the private directory through the library's trace)";
std::string fixturePath(const std::string &name);  // a file under tests/fixtures

// The environment that places the service's temporary directory in dir:
// TMPDIR on Linux; nothing for the Windows build, which takes its folder from
// wine's registry, and for which another TMPDIR would move wine's server
// directory (Debian's wine keeps it under TMPDIR) and so start a wine server
// of its own.
std::vector<std::string> serviceTmpdirEnv(const std::filesystem::path &dir);

// A fresh directory for one test, removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return m_path; }
  std::string str() const { return m_path.string(); }
  std::filesystem::path operator/(const std::string &name) const { return m_path / name; }
  void write(const std::string &name, const std::string &text) const;

 private:
  std::filesystem::path m_path;
};

// A library directory: the stand-in linked in, a world file and a call trace.
class LibraryDir : public TempDir {
 public:
  explicit LibraryDir(const std::string &variant = "full", json world = json::object());
  void setWorld(json world);  // rewrites standin.json (the trace setting is kept)
  std::vector<std::string> trace() const;
  std::vector<std::string> traceMatching(const std::string &prefix) const;
  // The stand-in's log of its progress calls: "progress <before> <after>" and
  // "return <time>" lines, monotonic nanoseconds.
  std::vector<std::string> progressLog() const;
  // Waits until the trace holds at least n lines starting with prefix.
  bool waitTrace(const std::string &prefix, size_t n, std::chrono::milliseconds bound = kWait) const;
  // Copies a fixture capture in and returns its path.
  std::string addCapture(const std::string &fixture, const std::string &as = {});
  std::string addCaptureJson(const std::string &name, const json &capture);

 private:
  json m_world;
};

// The owner of one thread that reads a pipe until its end or until stopped:
// the destructor stops and joins it on every way out, so a client that fails
// while starting never leaves a joinable thread behind.
class PipeReader {
 public:
  PipeReader() = default;
  ~PipeReader();
  PipeReader(const PipeReader &) = delete;
  PipeReader &operator=(const PipeReader &) = delete;
  // Takes fd (closed at the end) and calls onData for every chunk read, then
  // onEnd once, when the pipe ended or the reader was stopped.
  void start(int fd, std::function<void(const char *, size_t)> onData, std::function<void()> onEnd);
  void stop();

 private:
  int m_fd = -1;
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
};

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
  int pid() const { return m_process.pid; }

  void sendLine(const std::string &line);  // writes line + "\n"
  void sendRaw(const std::string &bytes);  // writes bytes unchanged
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
  // The service's process: killed and reaped on every way out unless it was.
  struct Process {
    int pid = -1;
    bool exited = false;  // reaped
    int status = -1;
    ~Process();
  };
  struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
  };
  using File = std::unique_ptr<std::FILE, FileCloser>;

  void onStdout(const char *data, size_t n);
  void onStderr(const char *data, size_t n);
  // Waits until ready() holds (m_lock held), by the rule of kWait; false after the bound.
  // ready is looked at whenever a line or a byte comes, and every `look`.
  bool waitFor(std::unique_lock<std::mutex> &lock, std::chrono::milliseconds bound, const std::function<bool()> &ready,
               std::chrono::milliseconds look = std::chrono::seconds(1)) const;
  // The failure of a wait: what, how long, the process's state and standard error.
  [[noreturn]] void failWait(const std::string &what, std::chrono::milliseconds bound);

  Process m_process;  // first: destroyed last, after the readers were joined
  int m_stdin = -1;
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
  File m_sentLog;  // the exchange log, when asked for
  File m_readLog;
  std::vector<json> m_notifications;
  PipeReader m_outReader;  // last: stopped and joined first
  PipeReader m_errReader;
};

// Reads a whole file.
std::string readFile(const std::filesystem::path &p);

// Decodes standard base64, skipping anything outside its alphabet (the padding included).
std::vector<uint8_t> base64Decode(const std::string &text);

// How often what occurs in text, without overlaps.
size_t countOf(const std::string &text, const std::string &what);

}  // namespace tavrix_test
