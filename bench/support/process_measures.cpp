/*
 * Reads figures of a process from /proc at the moment of the call. The CPU time and faults are
 * totals so far, so a caller subtracts two calls to measure an interval.
 */
#include "process_measures.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace bench {

double processCpuMs(int pid) {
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
      // The first field of schedstat is nanoseconds on a CPU; strtod stops at the space after it.
      ns += std::strtod(text, nullptr);
    }
    closedir(d);
  }
  return ns / 1e6;
}

long processFaults(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold spaces or ')', so fields are counted from the
  // last ')'.
  const size_t at = text.rfind(')');
  if (at == std::string::npos) return -1;
  const char *p = text.c_str() + at + 2;  // the state, then minflt is the eighth field on
  // Each space passed raises field; after the seventh, p has just stepped past it and points at
  // minflt.
  for (int field = 1; field < 8 && *p; p++)
    if (*p == ' ') field++;
  return std::strtol(p, nullptr, 10);
}

long processStatusKiB(int pid, const std::string &key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = key + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

}  // namespace bench
