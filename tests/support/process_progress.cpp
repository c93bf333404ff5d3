#include "process_progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrix_test {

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
// Debian's wine makes the server's directory
// $TMPDIR/wine-<name>/server-<device>-<inode of the prefix>.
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

}  // namespace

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

long long progressTicks(int pid, bool countWineServer) {
  const ProcessTime time = processTime("/proc/" + std::to_string(pid) + "/stat");
  if (time.ticks < 0) return -1;
  return time.ticks + (countWineServer ? wineServerTicks() : 0);
}

bool isRunnable(int pid) { return processTime("/proc/" + std::to_string(pid) + "/stat").state == 'R'; }

// A server that starts in the run's directory while the run's holds its lock
// exits at once and serves nobody, so only the run's own counts there.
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

}  // namespace tavrix_test
