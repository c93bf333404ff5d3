// POSIX signal policy of the service process.
#include <signal.h>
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
  struct sigaction old{};
  sigaction(signo, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;  // the parent chose to ignore it; so do we
  struct sigaction sa{};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(signo, &sa, nullptr);
}

}  // namespace

void ignoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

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
