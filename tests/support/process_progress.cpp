#include "process_progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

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

}  // namespace tavrix_test
