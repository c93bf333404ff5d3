// POSIX signal and output policy of the service process.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/process.h"

namespace platform {

namespace {

// A fixed buffer: the signal handlers may read it at any moment.
char s_dirPath[4096];
std::atomic<bool> s_dirSet{false};

void onTerminationSignal(int signo) {
  removeRegisteredDirectoryNow();
  signal(signo, SIG_DFL);
  raise(signo);
}

void installTerminationHandler(int signo) {
  // clang-format off
  struct sigaction old{};
  sigaction(signo, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;  // the parent chose to ignore it; so do we
  struct sigaction sa{};
  // clang-format on
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(signo, &sa, nullptr);
}

}  // namespace

void ignoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void enlargeOutputPipe() {
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  // Refused above the system's limit for unprivileged processes: the buffer then stays.
  (void)fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
}

void removeDirectoryOnAbnormalExit(const char *path) {
  s_dirSet.store(false);
  size_t n = std::strlen(path);
  if (n >= sizeof s_dirPath) return;
  std::memcpy(s_dirPath, path, n + 1);
  s_dirSet.store(true);
  installTerminationHandler(SIGTERM);
  installTerminationHandler(SIGINT);
}

void removeRegisteredDirectoryNow() {
  if (s_dirSet.exchange(false)) rmdir(s_dirPath);
}

}  // namespace platform
