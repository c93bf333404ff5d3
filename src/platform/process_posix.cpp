// POSIX signal and output policy of the service process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/process.h"

namespace platform {

namespace {

// Fixed buffers: the signal handlers may read them at any moment, on any thread.
char s_dirPath[4096];
std::atomic<bool> s_dirSet{false};
// A new file path is written into the buffer the handlers were not last handed,
// then published by its index (-1: none).
char s_filePaths[2][4096];
std::atomic<int> s_filePublished{-1};
int s_fileLastWritten = 1;  // registering thread only

bool s_handlersInstalled = false;  // registering thread only

void onTerminationSignal(int signo) {
  removeRegisteredPathsNow();
  signal(signo, SIG_DFL);
  raise(signo);
}

void installTerminationHandler(int signo) {
  // clang-format off
  struct sigaction old{};
  sigaction(signo, nullptr, &old);
  // Ignored by the parent's choice, or handled by someone in the process (the
  // library) that expects to go on: left as it is.
  if (old.sa_handler != SIG_DFL) return;
  struct sigaction sa{};
  // clang-format on
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(signo, &sa, nullptr);
}

// Every signal whose default ends the process but SIGPIPE (ignored). Not
// SIGKILL, which nothing catches. The crash signals too, until the crash
// filter, installed at the first local replay start, takes them over: the
// handler here only removes the paths and lets the signal end the process.
void installTerminationHandlers() {
  if (s_handlersInstalled) return;
  s_handlersInstalled = true;
  for (int signo : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                    SIGXFSZ, SIGSYS, SIGIO, SIGPWR, SIGSTKFLT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP})
    installTerminationHandler(signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; signo++) installTerminationHandler(signo);
}

}  // namespace

void useBinaryStandardStreams() {}

void ignoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

bool writeOutput(std::string_view text, std::string_view end) {
  iovec iov[2] = {{const_cast<char *>(text.data()), text.size()}, {const_cast<char *>(end.data()), end.size()}};
  size_t first = 0;
  while (first < 2) {
    if (iov[first].iov_len == 0) {
      first++;
      continue;
    }
    const ssize_t written = ::writev(STDOUT_FILENO, iov + first, int(2 - first));
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // An output another process made non-blocking: wait until it takes more.
        pollfd ready{STDOUT_FILENO, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
        continue;
      }
      return false;
    }
    size_t done = size_t(written);
    while (first < 2 && done >= iov[first].iov_len) done -= iov[first++].iov_len;
    if (first < 2) {
      iov[first].iov_base = static_cast<char *>(iov[first].iov_base) + done;
      iov[first].iov_len -= done;
    }
  }
  return true;
}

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
  installTerminationHandlers();
}

void removeFileOnAbnormalExit(const char *path) {
  s_filePublished.store(-1);
  if (!path) return;
  const size_t n = std::strlen(path);
  if (n >= sizeof s_filePaths[0]) return;
  const int slot = 1 - s_fileLastWritten;
  std::memcpy(s_filePaths[slot], path, n + 1);
  s_fileLastWritten = slot;
  s_filePublished.store(slot);
  installTerminationHandlers();
}

void removeRegisteredPathsNow() {
  const int file = s_filePublished.exchange(-1);
  if (file >= 0) unlink(s_filePaths[file]);
  if (s_dirSet.exchange(false)) rmdir(s_dirPath);
}

}  // namespace platform
