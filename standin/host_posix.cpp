// The stand-in's system calls on POSIX.
#include <dlfcn.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host.h"
#include "replay/outputs.h"

namespace standin {

std::string loadedLibraryDir() {
  Dl_info info{};
  // dladdr on one of this library's own functions names the file the library was loaded from. The
  // directory is everything before the last slash, or "." when there is no slash or dladdr fails.
  if (dladdr(reinterpret_cast<void *>(&loadedLibraryDir), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  }
  return ".";
}

bool fileStamp(const std::string &path, int64_t &stamp) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  // The modification time in nanoseconds: 2 s and 5 ns give 2000000005, so two rewrites within the
  // same second still differ.
  stamp = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

struct FileWatch::State {
  bool started = false;
  int watch = -1;
  std::string name;        // the file's name in the watched folder
  bool stampSeen = false;  // without a watch: the stamp last seen
  int64_t stamp = 0;

  void start(const std::string &path) {
    started = true;
    struct stat st {};
    // A symbolic link gets no watch, which leaves watch at -1 so that every call compares stamps
    // instead.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The folder is watched rather than the file, so replacing the file by rename, or by delete
    // and create, is also seen. Non-blocking mode lets drain stop when the queue is empty.
    watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) return;
    constexpr uint32_t kChanges =
        IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    // A failed watch closes the descriptor, which switches to the stamp fallback.
    if (inotify_add_watch(watch, dir.c_str(), kChanges) < 0) stop();
  }

  void stop() {
    close(watch);
    watch = -1;
  }

  // The watch's news since the last call; an overflowing queue counts as a
  // change, and a lost watch falls back to the time stamps.
  bool drain() {
    bool any = false;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = read(watch, buf, sizeof buf);
      // With IN_NONBLOCK, an empty queue makes read fail, which ends the loop.
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
        if (e->mask & IN_Q_OVERFLOW) any = true;
        // IN_IGNORED means the kernel dropped the watch, as when the folder is removed. The
        // descriptor is closed and a change is reported.
        if (e->mask & IN_IGNORED) {
          stop();
          return true;
        }
        // Only events that name this file count; events for other files in the folder are skipped.
        if (e->len > 0 && std::strcmp(e->name, name.c_str()) == 0) any = true;
        // Events vary in length: the fixed header plus len bytes of name.
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    return any;
  }

  bool stampChanged(const std::string &path) {
    int64_t now = 0;
    // A missing file reports a change on every call and forgets its stamp, so its reappearance is
    // reported too.
    if (!fileStamp(path, now)) {
      stampSeen = false;
      return true;
    }
    const bool changed = !stampSeen || now != stamp;
    stamp = now;
    stampSeen = true;
    return changed;
  }
};

FileWatch::FileWatch() : m_state(std::make_unique<State>()) {}

FileWatch::~FileWatch() {
  if (m_state->watch >= 0) m_state->stop();
}

bool FileWatch::changed(const std::string &path) {
  State &s = *m_state;
  if (!s.started) {
    // Set before the first read, so that no change after it goes unseen.
    s.start(path);
    // With a watch, the first call reports a change. Without one, stampChanged reports it because
    // no stamp has been seen yet.
    if (s.watch >= 0) return true;
  }
  if (s.watch >= 0 && !s.drain()) return false;
  // Reached only when drain reported news. If drain dropped the watch, stampChanged records a
  // first stamp and reports a change.
  return s.watch >= 0 || s.stampChanged(path);
}

std::filesystem::path filePath(const std::string &utf8) { return std::filesystem::path(utf8); }

// The mode is masked by the umask and the result is ignored, so an existing directory is left as
// it is.
void makePrivateDirectory(const std::string &path) { ::mkdir(path.c_str(), 0700); }

// RTLD_DEFAULT searches the global symbol scope, which includes the host program's own exports.
bool hostHasReplayMarker() { return dlsym(RTLD_DEFAULT, "renderdoc__replay__marker") != nullptr; }

// Here the service's window handle points to a HiddenWindowSurface.
bool windowSize(void *window, int32_t &width, int32_t &height) {
  const auto *surface = static_cast<const HiddenWindowSurface *>(window);
  // The magic value is checked before the size is trusted; a null handle gives false.
  if (!surface || surface->magic != kHiddenWindowMagic) return false;
  width = surface->width;
  height = surface->height;
  return true;
}

std::string describeWindow(void *window) {
  int32_t w = 0, h = 0;
  if (!windowSize(window, w, h)) return "none";
  return "surface size=" + std::to_string(w) + "x" + std::to_string(h);
}

void *freshPage(bool accessible) {
  long size = sysconf(_SC_PAGESIZE);
  // One page, and never executable: either no access at all, or read and write.
  void *p = mmap(nullptr, static_cast<size_t>(size), accessible ? PROT_READ | PROT_WRITE : PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();
  return p;
}

void raiseAbort() { std::abort(); }

// int3 is the x86 breakpoint instruction, which the process receives as SIGTRAP.
void raiseBreakpoint() { asm volatile("int3"); }

}  // namespace standin
