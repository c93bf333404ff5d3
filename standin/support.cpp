#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host.h"
#include "standin.h"

namespace standin {

namespace {
std::atomic<long> g_liveObjects{0};

std::mutex g_worldLock;
json g_world = json::object();
int64_t g_worldStamp = 0;
bool g_worldSeen = false;

std::mutex g_traceLock;
}  // namespace

const std::string &libraryDir() {
  static const std::string dir = loadedLibraryDir();
  return dir;
}

json world() {
  std::lock_guard<std::mutex> lock(g_worldLock);
  std::string path = libraryDir() + "/standin.json";
  int64_t stamp = 0;
  if (!fileStamp(path, stamp)) {
    g_world = json::object();
    g_worldSeen = false;
    return g_world;
  }
  bool changed = !g_worldSeen || stamp != g_worldStamp;
  if (changed) {
    std::ifstream in(filePath(path));
    std::stringstream text;
    text << in.rdbuf();
    json parsed = json::parse(text.str(), nullptr, false);
    g_world = parsed.is_object() ? parsed : json::object();
    g_worldStamp = stamp;
    g_worldSeen = true;
  }
  return g_world;
}

void appendToWorldFile(const char *key, const std::string &line) {
  json w = world();
  auto it = w.find(key);
  if (it == w.end() || !it->is_string()) return;
  std::lock_guard<std::mutex> lock(g_traceLock);
  std::string path = it->get<std::string>();
  if (path.empty()) return;
  if (path[0] != '/') path = libraryDir() + "/" + path;
  std::ofstream f(filePath(path), std::ios::binary | std::ios::app);
  f << line << '\n';
}

void trace(const std::string &line) { appendToWorldFile("trace", line); }

void objectCreated() { g_liveObjects++; }
void objectReleased() { g_liveObjects--; }
long liveObjects() { return g_liveObjects; }

}  // namespace standin
