#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "standin.h"

namespace standin {

namespace {
std::atomic<long> g_liveObjects{0};

std::mutex g_worldLock;
json g_world = json::object();
struct timespec g_worldStamp {};
bool g_worldSeen = false;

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

json world() {
  std::lock_guard<std::mutex> lock(g_worldLock);
  std::string path = libraryDir() + "/standin.json";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    g_world = json::object();
    g_worldSeen = false;
    return g_world;
  }
  bool changed = !g_worldSeen || st.st_mtim.tv_sec != g_worldStamp.tv_sec ||
                 st.st_mtim.tv_nsec != g_worldStamp.tv_nsec;
  if (changed) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    json parsed = json::parse(text.str(), nullptr, false);
    g_world = parsed.is_object() ? parsed : json::object();
    g_worldStamp = st.st_mtim;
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
