// Shared pieces of the stand-in replay library: where it was loaded from, its
// world file, its call trace and export markings. Test equipment, not a renderer.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#ifdef _WIN32
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#define STANDIN_UNEXPORTED extern "C"
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#define STANDIN_UNEXPORTED extern "C" __attribute__((visibility("hidden")))
#endif

namespace standin {

using json = nlohmann::json;

// Directory holding this shared object (as loaded, links not resolved).
const std::string &libraryDir();

// The world file standin.json beside the library, re-read whenever it changes.
// Missing or unreadable: an empty object. The snapshot stays as it is while
// the file changes.
using World = std::shared_ptr<const json>;
World world();

// Appends one line to the file the world names under key (relative to the
// library's directory); nothing when it names none.
void appendToWorldFile(const char *key, const std::string &line);

// Appends one line to the trace file the world names ("trace").
void trace(const std::string &line);

// Live object count, for the leak check at ShutdownReplay.
void objectCreated();
void objectReleased();
long liveObjects();

}  // namespace standin
