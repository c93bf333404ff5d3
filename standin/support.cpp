/*
 * Keeps the state shared through standin.h: the library's directory, fixed on first use; a parsed
 * copy of standin.json that is read again only when the host's file watch reports a change;
 * appends of single lines to files the world names; and an atomic count of live objects. Each
 * world read takes WorldFile's lock, and appends take a second lock while the file is opened and
 * written.
 */
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "host.h"
#include "standin.h"

namespace standin {

namespace {
std::atomic<long> g_liveObjects{0};

// The world as last read; the host's watch says when the file may have
// changed, so most calls cost no look-up of the file at all.
class WorldFile {
 public:
  World get() {
    std::lock_guard<std::mutex> lock(m_lock);
    // The path is built on first use rather than when the global is constructed.
    if (m_path.empty()) m_path = libraryDir() + "/standin.json";
    if (m_watch.changed(m_path)) reread();
    return m_world;
  }

 private:
  void reread() {
    int64_t stamp = 0;
    if (!fileStamp(m_path, stamp)) {
      // A missing file gives an empty object, and a new one is made only if the old snapshot held
      // something; callers holding the old pointer keep their copy.
      if (!m_world->empty()) m_world = std::make_shared<const json>(json::object());
      return;
    }
    std::ifstream in(filePath(m_path));
    std::stringstream text;
    text << in.rdbuf();
    // Parsing with exceptions off turns malformed text into a value that is not an object, so the
    // world becomes empty.
    json parsed = json::parse(text.str(), nullptr, false);
    m_world = std::make_shared<const json>(parsed.is_object() ? std::move(parsed) : json::object());
  }

  std::mutex m_lock;
  std::string m_path;
  FileWatch m_watch;
  World m_world = std::make_shared<const json>(json::object());
};

WorldFile g_world;

std::mutex g_traceLock;
}  // namespace

const std::string &libraryDir() {
  static const std::string dir = loadedLibraryDir();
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
  // Names starting with '/' are used as they are; any other name is taken relative to the
  // library's directory.
  if (path[0] != '/') path = libraryDir() + "/" + path;
  std::ofstream f(filePath(path), std::ios::binary | std::ios::app);
  f << line << '\n';
}

void trace(const std::string &line) { appendToWorldFile("trace", line); }

void objectCreated() { g_liveObjects++; }
void objectReleased() { g_liveObjects--; }
long liveObjects() { return g_liveObjects; }

}  // namespace standin
