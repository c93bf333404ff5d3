#include "service_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <tuple>

extern char **environ;

namespace tavrix_test {

namespace fs = std::filesystem;

namespace {
std::string fromEnvironment(const char *name, const char *fallback) {
  const char *value = std::getenv(name);
  return value && *value ? value : fallback;
}
}  // namespace

std::string binaryPath() { return fromEnvironment("TAVRIX_TEST_SERVICE", TAVRIX_BINARY); }
std::string standinPath(const std::string &variant) {
  return fromEnvironment("TAVRIX_TEST_STANDIN_ROOT", TAVRIX_STANDIN_ROOT) + "/" + variant + "/renderdoc.dll";
}
std::string serviceLauncher() { return fromEnvironment("TAVRIX_TEST_LAUNCHER", ""); }
bool serviceIsWindowsBuild() {
  const std::string b = binaryPath();
  return b.size() > 4 && b.compare(b.size() - 4, 4, ".exe") == 0;
}

std::string serviceSeesPath(const std::filesystem::path &p) {
  std::string text = p.string();
  if (!serviceIsWindowsBuild()) return text;
  // wine's drive Z: is the root of the Linux file system.
  for (char &c : text)
    if (c == '/') c = '\\';
  return text.empty() || text[0] != '\\' ? text : "Z:" + text;
}
std::filesystem::path localPathOf(std::string servicePath) {
  if (!serviceIsWindowsBuild()) return servicePath;
  for (char &c : servicePath)
    if (c == '\\') c = '/';
  if (servicePath.rfind("Z:", 0) == 0 || servicePath.rfind("z:", 0) == 0) return servicePath.substr(2);
  const char *prefix = std::getenv("WINEPREFIX");
  const std::string root = prefix ? prefix : std::string(std::getenv("HOME")) + "/.wine";
  return root + "/drive_c" + servicePath.substr(2);
}

std::string fixturePath(const std::string &name) { return std::string(TAVRIX_FIXTURES) + "/" + name; }

std::vector<std::string> serviceTmpdirEnv(const std::filesystem::path &dir) {
  if (serviceIsWindowsBuild()) return {};
  return {"TMPDIR=" + dir.string()};
}

std::string readFile(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> base64Decode(const std::string &in) {
  std::vector<uint8_t> out;
  out.reserve(in.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

size_t countOf(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) n++;
  return n;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tavrix-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  m_path = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

void TempDir::write(const std::string &name, const std::string &text) const {
  fs::create_directories((m_path / name).parent_path());
  std::ofstream out(m_path / name, std::ios::binary);
  out << text;
}

LibraryDir::LibraryDir(const std::string &variant, json world) {
  fs::create_symlink(standinPath(variant), path() / "renderdoc.dll");
  setWorld(std::move(world));
}

void LibraryDir::setWorld(json world) {
  if (!world.contains("trace")) world["trace"] = "trace.log";
  if (!world.contains("progressLog")) world["progressLog"] = "progress.log";
  m_world = world;
  // Written to a new name and renamed, so the library never reads half a file.
  write("standin.json.tmp", world.dump(2));
  fs::rename(path() / "standin.json.tmp", path() / "standin.json");
}

std::vector<std::string> LibraryDir::trace() const {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path() / m_world.value("trace", std::string("trace.log"))));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LibraryDir::progressLog() const {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path() / m_world.value("progressLog", std::string("progress.log"))));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LibraryDir::traceMatching(const std::string &prefix) const {
  std::vector<std::string> out;
  for (const std::string &l : trace())
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

bool LibraryDir::waitTrace(const std::string &prefix, size_t n, std::chrono::milliseconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (traceMatching(prefix).size() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);  // the trace is a file: look again shortly
  }
  return true;
}

std::string LibraryDir::addCapture(const std::string &fixture, const std::string &as) {
  fs::path target = path() / (as.empty() ? fs::path(fixture).filename().string() : as);
  fs::copy_file(fixturePath(fixture), target, fs::copy_options::overwrite_existing);
  return target.string();
}

std::string LibraryDir::addCaptureJson(const std::string &name, const json &capture) {
  write(name, capture.dump(1));
  return (path() / name).string();
}

namespace {

constexpr const char *kExchangeLogVariable = "TAVRIX_TEST_EXCHANGE_LOG";

// The test process's environment with the given entries set or replaced; the
// exchange log's variable is the test process's own.
std::vector<std::string> childEnvironment(const std::vector<std::string> &changes) {
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = name == kExchangeLogVariable;
    for (const std::string &c : changes) replaced = replaced || c.substr(0, c.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), changes.begin(), changes.end());
  return env;
}

// The two files of one client's exchange log, or nulls when none is asked for.
std::pair<std::FILE *, std::FILE *> openExchangeLog() {
  const char *dir = std::getenv(kExchangeLogVariable);
  if (!dir || !*dir) return {nullptr, nullptr};
  static std::atomic<unsigned> next{0};
  const std::string base = std::string(dir) + "/" + std::to_string(getpid()) + "-" + std::to_string(next++);
  std::FILE *sent = std::fopen((base + ".in").c_str(), "wb");
  std::FILE *read = std::fopen((base + ".out").c_str(), "wb");
  if (!sent || !read) {
    for (std::FILE *f : {sent, read})
      if (f) std::fclose(f);
    throw std::runtime_error("cannot write the exchange log under " + std::string(dir));
  }
  return {sent, read};
}

}  // namespace

PipeReader::~PipeReader() { stop(); }

void PipeReader::start(int fd, std::function<void(const char *, size_t)> onData, std::function<void()> onEnd) {
  m_fd = fd;
  if (pipe2(m_wake, O_CLOEXEC)) {
    close(fd);
    m_fd = -1;
    throw std::runtime_error("pipe failed");
  }
  m_thread = std::thread([this, onData = std::move(onData), onEnd = std::move(onEnd)] {
    char buf[65536];
    for (;;) {
      pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[1].revents) break;  // stopped
      ssize_t n = read(m_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      onData(buf, size_t(n));
    }
    onEnd();
  });
}

void PipeReader::stop() {
  if (m_thread.joinable()) {
    char c = 0;
    // The reader may have ended by itself; the byte then wakes nobody.
    while (write(m_wake[1], &c, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
  }
  for (int *fd : {&m_fd, &m_wake[0], &m_wake[1]})
    if (*fd >= 0) close(*fd), *fd = -1;
}

ServiceClient::Process::~Process() {
  if (pid <= 0 || exited) return;
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

namespace {

// A process's state letter and the processor time it took so far, in clock
// ticks; ticks -1 when unknown.
struct ProcessTime {
  char state = '?';
  long long ticks = -1;
};

// A file of /proc, read with the system's calls: a process that ends while it
// is read makes the read fail (ESRCH), which a stream would throw for. Empty
// when it cannot be read.
std::string readProcFile(const std::string &path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[1024];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  close(fd);
  return text;
}

ProcessTime processTime(const std::string &statPath) {
  const std::string text = readProcFile(statPath);
  // The command name in parentheses may hold blanks: count fields after it.
  const size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 > text.size()) return {};
  std::istringstream fields(text.substr(nameEnd + 2));
  std::string field;
  ProcessTime time;
  long long utime = 0, stime = 0;
  // Fields from the state (3rd); utime and stime are the 14th and 15th.
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i == 3) time.state = field[0];
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  time.ticks = utime + stime;
  return time;
}

// The processor time of every wine server: a wine process waits on its
// server for much of what it does, and on busy cores the server's turn is
// what it waits for.
long long wineServerTicks() {
  long long ticks = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::directory_entry &entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (readProcFile((entry.path() / "comm").string()).rfind("wineserver", 0) != 0) continue;
    const ProcessTime time = processTime((entry.path() / "stat").string());
    if (time.ticks > 0) ticks += time.ticks;
  }
  return ticks;
}

// What tells a service that works from one that is stuck: the processor time
// it (and, under wine, the wine server) took; -1 when unknown.
long long progressTicks(int pid) {
  const ProcessTime time = processTime("/proc/" + std::to_string(pid) + "/stat");
  if (time.ticks < 0) return -1;
  return time.ticks + (serviceLauncher().empty() ? 0 : wineServerTicks());
}

// A service waiting for its turn on busy cores is not stuck.
bool isRunnable(int pid) { return processTime("/proc/" + std::to_string(pid) + "/stat").state == 'R'; }

// What picks a wine process's server: Debian's wine makes the server's
// directory $TMPDIR/wine-<name>/server-<device>-<inode of the prefix>.
constexpr const char *kWineServerVariables[] = {"TMPDIR", "WINEPREFIX"};

// A link of /proc; empty when it cannot be read. A removed directory is
// still named, with " (deleted)" after it.
std::string linkTarget(const std::string &path) {
  std::error_code error;
  std::string target = std::filesystem::read_symlink(path, error).string();
  if (error) return {};
  if (target.ends_with(" (deleted)")) target.resize(target.size() - std::strlen(" (deleted)"));
  return target;
}

std::string winePrefix() {
  const char *prefix = std::getenv("WINEPREFIX");
  if (prefix && *prefix) return prefix;
  const char *home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.wine";
}

// The last part of the prefix's server directory; empty without a prefix.
std::string wineServerDirName(const std::string &prefix) {
  struct stat st {};
  if (stat(prefix.c_str(), &st) != 0) return {};
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return name;
}

struct WineServer {
  std::string pid;
  std::string dir;  // its working directory: its server directory
};

// The live wine servers of the prefix, wherever their directory is.
std::vector<WineServer> wineServersOf(const std::string &dirName) {
  std::vector<WineServer> servers;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (readProcFile("/proc/" + pid + "/comm").rfind("wineserver", 0) != 0) continue;
    const std::string dir = linkTarget("/proc/" + pid + "/cwd");  // none once it ended
    if (std::filesystem::path(dir).filename() == dirName) servers.push_back({pid, dir});
  }
  return servers;
}

// Throws when the prefix's server is not the run's alone: the one whose pid
// scripts/wine-env.sh exports (TAVRIX_WINE_SERVER_PID), or without it the
// first one found. A server that starts in the run's directory while the
// run's holds its lock exits at once and serves nobody, so only the run's own
// counts there.
void checkTheRunsWineServer() {
  const std::string prefix = winePrefix();
  const std::string dirName = wineServerDirName(prefix);
  if (dirName.empty()) return;
  const char *runPid = std::getenv("TAVRIX_WINE_SERVER_PID");
  std::string runDir;
  if (runPid && *runPid) {
    runDir = linkTarget(std::string("/proc/") + runPid + "/cwd");
    if (std::filesystem::path(runDir).filename() != dirName ||
        readProcFile(std::string("/proc/") + runPid + "/comm").rfind("wineserver", 0) != 0)
      throw std::runtime_error("wine server check: the run's wine server (pid " + std::string(runPid) +
                               ", started by scripts/wine-env.sh) no longer serves the prefix " + prefix +
                               " (source scripts/wine-env.sh again for a new one)");
  }
  std::string others;
  for (const WineServer &server : wineServersOf(dirName)) {
    if (runDir.empty()) runDir = server.dir;
    if (server.dir != runDir) others += "\n  pid " + server.pid + " in " + server.dir;
  }
  if (!others.empty())
    throw std::runtime_error("wine server check: a second wine server serves the prefix " + prefix + ":" + others +
                             "\nwhile the run's is in " + runDir +
                             "; every wine process of the run shares that one (a wine process started with "
                             "another TMPDIR or WINEPREFIX boots a server of its own)");
}

}  // namespace

ServiceClient::ServiceClient(const StartOptions &options) {
  const bool underWine = serviceIsWindowsBuild() && !serviceLauncher().empty() &&
                         (options.command.empty() || options.command[0] == serviceLauncher());
  if (underWine) {
    for (const std::string &change : options.env)
      for (const std::string name : kWineServerVariables) {
        const char *own = std::getenv(name.c_str());
        if (change.rfind(name + "=", 0) == 0 && change.substr(name.size() + 1) != (own ? own : ""))
          throw std::invalid_argument("a wine service started with another " + name + " (" + change +
                                      ") would boot a wine server of its own; it keeps the run's");
      }
  }
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  if (pipe2(out, O_CLOEXEC)) {
    close(in[0]), close(in[1]);
    throw std::runtime_error("pipe failed");
  }
  if (pipe2(err, O_CLOEXEC)) {
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
  std::vector<std::string> args = options.command.empty() ? std::vector<std::string>{binaryPath()} : options.command;
  // A launcher (wine for the Windows build) starts the service, not another command.
  if (options.command.empty() && !serviceLauncher().empty()) args.insert(args.begin(), serviceLauncher());
  if (options.command.empty()) args.insert(args.begin(), options.prefix.begin(), options.prefix.end());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = childEnvironment(options.env);
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The signals the tests send at their default, as an editor starts the
  // service: a shell that runs the tests in the background ignores SIGINT and
  // SIGQUIT, and the service keeps what its parent ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signo : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) sigaddset(&defaults, signo);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawnp(&m_process.pid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  m_stdin = in[1];
  // From here every way out of the constructor, a throw included, closes the
  // pipes, stops and joins the readers and kills the service (the members'
  // owners; the destructor's body does not run then).
  struct CloseStdin {
    ServiceClient *client;
    bool armed = true;
    ~CloseStdin() {
      if (armed) client->closeStdin();
    }
  } closeStdinOnThrow{this};
  // Only the service's exchanges are logged, not those of a command in its
  // place; the log is open before the reader starts, or a quick ready line
  // would pass it by.
  if (rc == 0 && options.command.empty()) {
    try {
      auto [sent, read] = openExchangeLog();
      m_sentLog.reset(sent);
      m_readLog.reset(read);
    } catch (...) {
      close(out[0]), close(err[0]);
      throw;
    }
  }
  m_outReader.start(
      out[0], [this](const char *data, size_t n) { onStdout(data, n); },
      [this] {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_pendingLine.empty()) m_lines.push_back(std::move(m_pendingLine));
        m_pendingLine.clear();
        m_stdoutEof = true;
        m_cv.notify_all();
      });
  m_errReader.start(
      err[0], [this](const char *data, size_t n) { onStderr(data, n); },
      [this] {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stderrEof = true;
        m_cv.notify_all();
      });
  if (rc != 0) {
    m_process.pid = -1;
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  }
  signal(SIGPIPE, SIG_IGN);
  std::unique_lock<std::mutex> lock(m_lock);
  if (!waitFor(lock, kWait, [&] { return !m_lines.empty() || m_stdoutEof; }) || m_lines.empty()) {
    lock.unlock();
    failWait("ready line", kWait);
  }
  std::string line = std::move(m_lines.front());
  m_lines.pop_front();
  lock.unlock();
  m_ready = json::parse(line);
  if (underWine) checkTheRunsWineServer();
  closeStdinOnThrow.armed = false;
}

ServiceClient::~ServiceClient() {
  closeStdin();
  if (waitExit(10s) < 0) {
    kill(m_process.pid, SIGKILL);
    waitExit(5s);
  }
  m_outReader.stop();
  m_errReader.stop();
}

void ServiceClient::onStdout(const char *data, size_t n) {
  if (m_readLog) std::fwrite(data, 1, n, m_readLog.get());
  std::lock_guard<std::mutex> lock(m_lock);
  // Only the new bytes are searched, so a long line costs its length once.
  size_t searchFrom = m_pendingLine.size();
  m_pendingLine.append(data, n);
  m_stdoutBytes += n;
  size_t start = 0, pos;
  while ((pos = m_pendingLine.find('\n', searchFrom)) != std::string::npos) {
    m_lines.push_back(m_pendingLine.substr(start, pos - start));
    start = searchFrom = pos + 1;
  }
  m_pendingLine.erase(0, start);
  m_cv.notify_all();
}

void ServiceClient::onStderr(const char *data, size_t n) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_stderr.append(data, n);
  m_cv.notify_all();
}

bool ServiceClient::waitFor(std::unique_lock<std::mutex> &lock, std::chrono::milliseconds bound,
                            const std::function<bool()> &ready, std::chrono::milliseconds look) const {
  auto waitUntil = [&](std::chrono::steady_clock::time_point end) {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (m_cv.wait_until(lock, std::min(end, now + look), ready)) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
    }
  };
  const auto start = std::chrono::steady_clock::now();
  if (bound < kWait) return waitUntil(start + bound);
  auto quietSince = start;
  uint64_t bytes = m_stdoutBytes;
  long long ticks = progressTicks(m_process.pid);
  for (;;) {
    const auto end = std::min(quietSince + bound, start + kWaitCap);
    // Progress is looked at every second.
    if (waitUntil(std::min(end, std::chrono::steady_clock::now() + 1s))) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= start + kWaitCap) return false;
    const long long nowTicks = progressTicks(m_process.pid);
    if (m_stdoutBytes != bytes || (nowTicks >= 0 && nowTicks != ticks) || isRunnable(m_process.pid)) {
      bytes = m_stdoutBytes;
      ticks = nowTicks;
      quietSince = now;
    } else if (now >= quietSince + bound) {
      return false;
    }
  }
}

void ServiceClient::failWait(const std::string &what, std::chrono::milliseconds bound) {
  bool ended;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    ended = m_stdoutEof && m_lines.empty();
  }
  std::string why = ended ? "its standard output ended"
                          : "none within " + std::to_string(bound.count()) + " ms" +
                                (bound < kWait ? std::string()
                                               : " without progress (" + std::to_string(kWaitCap.count()) +
                                                     " s at most in all)");
  // A service whose output ended is about to exit: its status and its last
  // words say why.
  const int status = waitExit(ended ? 5s : 0s);
  if (ended) stderrClosed(5s);
  const std::string state = status >= 0 ? "it exited with status " + std::to_string(status) : "it is running";
  throw ServiceWaitError("no " + what + " from the service: " + why + "; " + state +
                         "; its standard error so far:\n" + stderrText());
}

void ServiceClient::sendRaw(const std::string &bytes) {
  if (m_sentLog) std::fwrite(bytes.data(), 1, bytes.size(), m_sentLog.get());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(m_stdin, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to the service failed");
    done += size_t(n);
  }
}

void ServiceClient::sendLine(const std::string &line) { sendRaw(line + "\n"); }

std::optional<std::string> ServiceClient::nextRawLine(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!waitFor(lock, bound, [&] { return !m_lines.empty() || m_stdoutEof; })) return std::nullopt;
  if (m_lines.empty()) return std::nullopt;
  std::string line = std::move(m_lines.front());
  m_lines.pop_front();
  return line;
}

std::optional<json> ServiceClient::nextLine(std::chrono::milliseconds bound) {
  auto line = nextRawLine(bound);
  if (!line) return std::nullopt;
  return json::parse(*line);
}

json ServiceClient::waitReply(std::chrono::milliseconds bound) {
  // Every line is progress, so each notification starts the bound again.
  for (;;) {
    auto line = nextLine(bound);
    if (!line) failWait("reply", bound);
    if (line->contains("id")) return *line;
    m_notifications.push_back(*line);
  }
}

json ServiceClient::requestWithId(int id, const std::string &method, const json &params) {
  sendLine(json{{"id", id}, {"method", method}, {"params", params}}.dump());
  json reply = waitReply();
  if (reply.value("id", -1) != id) throw std::runtime_error("reply for another id: " + reply.dump());
  return reply;
}

json ServiceClient::request(const std::string &method, const json &params) {
  return requestWithId(m_nextId++, method, params);
}

bool ServiceClient::waitNotifications(const std::string &method, size_t count, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (notifications(method).size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto line = nextLine(left);
    if (!line) return false;
    if (line->contains("id")) throw std::runtime_error("a reply while none was asked for: " + line->dump());
    m_notifications.push_back(*line);
  }
  return true;
}

std::vector<json> ServiceClient::notifications(const std::string &method) const {
  std::vector<json> out;
  for (const json &n : m_notifications)
    if (n.value("method", "") == method) out.push_back(n);
  return out;
}

std::string ServiceClient::stderrText() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_stderr;
}

bool ServiceClient::waitStderr(const std::string &text, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(m_lock);
  return waitFor(lock, bound, [&] { return m_stderr.find(text) != std::string::npos; });
}

json ServiceClient::init(const std::string &dir) {
  json reply = request("init", {{"renderdocPath", dir}});
  if (!reply.contains("result")) throw std::runtime_error("init failed: " + reply.dump());
  return reply;
}

void ServiceClient::closeStdin() {
  if (m_stdin >= 0) {
    close(m_stdin);
    m_stdin = -1;
  }
}

int ServiceClient::waitExit(std::chrono::milliseconds bound) {
  auto reaped = [&] {
    if (m_process.exited) return true;
    int status = 0;
    if (waitpid(m_process.pid, &status, WNOHANG) != m_process.pid) return false;
    m_process.exited = true;
    m_process.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  };
  // Exit has no event to wait on without a signal handler; look every 5 ms.
  std::unique_lock<std::mutex> lock(m_lock);
  return waitFor(lock, bound, reaped, 5ms) ? m_process.status : -1;
}

bool ServiceClient::stderrClosed(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_lock);
  return waitFor(lock, bound, [&] { return m_stderrEof; });
}

bool ServiceClient::stdoutClosed(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_lock);
  return waitFor(lock, bound, [&] { return m_stdoutEof && m_lines.empty(); });
}

}  // namespace tavrix_test
