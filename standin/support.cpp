#include <dlfcn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "standin.h"

namespace standin {

namespace {
std::atomic<long> g_liveObjects{0};

// The world as last read, and how its changes are noticed: an inotify watch on
// the library's directory tells of every change to the file, so a call checks
// for news with one non-blocking read of the watch and no path lookup. Where
// no watch can be had (or the file is a link, whose target may change
// elsewhere), each call compares the file's time stamp, as a watch would miss.
class WorldFile {
 public:
  ~WorldFile() {
    if (m_watch >= 0) close(m_watch);
  }

  World get() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_started) start();
    if (m_watch < 0 || changed()) reread();
    return m_world;
  }

 private:
  void start() {
    m_started = true;
    m_path = libraryDir() + "/standin.json";
    struct stat st {};
    if (lstat(m_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return;
    m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch < 0) return;
    // Set before the first read, so that no change after it goes unseen.
    constexpr uint32_t kChanges =
        IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (inotify_add_watch(m_watch, libraryDir().c_str(), kChanges) < 0) {
      close(m_watch);
      m_watch = -1;
    }
    m_seen = false;  // read at once
  }

  // Whether the watch reported a change of the file since the last call; a
  // lost watch or an overflowing queue counts as one, and a lost watch falls
  // back to the time stamps.
  bool changed() {
    bool any = !m_seen;
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = read(m_watch, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
        if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED)) any = true;
        if (e->mask & IN_IGNORED) {
          close(m_watch);
          m_watch = -1;
          return true;
        }
        if (e->len > 0 && std::strcmp(e->name, "standin.json") == 0) any = true;
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    return any;
  }

  void reread() {
    struct stat st {};
    if (stat(m_path.c_str(), &st) != 0) {
      if (!m_world || !m_world->empty()) m_world = std::make_shared<const json>(json::object());
      m_seen = m_watch >= 0;
      m_stampSeen = false;
      return;
    }
    if (m_watch < 0 && m_stampSeen && st.st_mtim.tv_sec == m_stamp.tv_sec && st.st_mtim.tv_nsec == m_stamp.tv_nsec)
      return;
    std::ifstream in(m_path);
    std::stringstream text;
    text << in.rdbuf();
    json parsed = json::parse(text.str(), nullptr, false);
    m_world = std::make_shared<const json>(parsed.is_object() ? std::move(parsed) : json::object());
    m_stamp = st.st_mtim;
    m_stampSeen = true;
    m_seen = true;
  }

  std::mutex m_lock;
  bool m_started = false;
  std::string m_path;
  int m_watch = -1;
  bool m_seen = false;  // the watch's news are taken up to here
  struct timespec m_stamp {};
  bool m_stampSeen = false;
  World m_world = std::make_shared<const json>(json::object());
};

WorldFile g_world;

std::mutex g_traceLock;
}  // namespace

const std::string &libraryDir() {
  static const std::string dir = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&libraryDir), &info) && info.dli_fname) {
      std::string path = info.dli_fname;
      size_t slash = path.rfind('/');
      return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }
    return std::string(".");
  }();
  return dir;
}

World world() { return g_world.get(); }

void appendToWorldFile(const char *key, const std::string &line) {
  const World w = world();
  auto it = w->find(key);
  if (it == w->end() || !it->is_string()) return;
  std::lock_guard<std::mutex> lock(g_traceLock);
  std::string path = it->get<std::string>();
  if (path.empty()) return;
  if (path[0] != '/') path = libraryDir() + "/" + path;
  if (FILE *f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void trace(const std::string &line) { appendToWorldFile("trace", line); }

void objectCreated() { g_liveObjects++; }
void objectReleased() { g_liveObjects--; }
long liveObjects() { return g_liveObjects; }

}  // namespace standin
