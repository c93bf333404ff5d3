/*
 * Handles the init, getVersion and shutdown requests. init makes the client's runtime directory
 * absolute and sets it as both the library search directory and the working directory. It logs
 * that directory's contents to standard error, loads the replay library from it, initialises
 * replay and answers with the version and commit hash. getVersion calls the library's version
 * function without a null check, so it needs a successful init first.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/core_handlers.h"
#include "core/directory_text.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "platform/dynlib.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {
// version becomes "unknown" when the library returns null. commitHash is added only when its
// function was resolved and returns a non-null string.
json versionResult(bool withCommitHash) {
  json result = json::object();
  const char *version = g_dll.RENDERDOC_GetVersionString();
  result["version"] = version ? std::string(version) : std::string("unknown");
  if (withCommitHash && g_dll.RENDERDOC_GetCommitHash) {
    if (const char *hash = g_dll.RENDERDOC_GetCommitHash()) result["commitHash"] = std::string(hash);
  }
  return result;
}
}  // namespace

json handleInit(int id, const json &params) {
  std::string renderdocPath = params::getString(params, "renderdocPath");
  // Error code -1 means renderdocPath was missing or empty; -2 below means the library did not
  // load.
  if (renderdocPath.empty()) return makeError(id, -1, "renderdocPath is required");

  // A relative directory names a place below the working directory the client
  // started us in; resolve it before the working directory moves there.
  std::string dir = renderdocPath;
  {
    std::error_code ec;
    // The error_code overload keeps the client's text when absolute fails. lexically_normal drops
    // "." and ".." parts, so "a/./b/../c" becomes "<cwd>/a/c".
    fs::path abs = fs::absolute(platform::pathFromUtf8(renderdocPath), ec);
    if (!ec) dir = platform::pathToUtf8(abs.lexically_normal());
  }

  platform::setLibrarySearchDirectory(dir);
  platform::setWorkingDirectory(dir);

  std::fprintf(stderr, "[tavrix] %s cwd=%s\n", "init", currentWorkingDirectoryString().c_str());
  std::fprintf(stderr, "[tavrix] %s runtimeDir=%s\n", "init", renderdocPath.c_str());
  std::fprintf(stderr, "[tavrix] %s runtimeEntries=%s\n", "init", directorySnapshot(dir, 64).c_str());
  std::fprintf(stderr, "[tavrix] %s pluginsEntries=%s\n", "init",
               directorySnapshot(platform::pathToUtf8(platform::pathFromUtf8(dir) / "plugins"), 64).c_str());
  std::fprintf(stderr, "[tavrix] %s pluginsGlesEntries=%s\n", "init",
               directorySnapshot(platform::pathToUtf8(platform::pathFromUtf8(dir) / "plugins" / "gles"), 64).c_str());

  if (!g_dll.load(dir)) return makeError(id, -2, "Failed to load renderdoc.dll from: " + renderdocPath);

  GlobalEnvironment env;
  env.xlibDisplay = nullptr;
  env.waylandDisplay = nullptr;
  env.enumerateGPUs = true;
  rdcarray<rdcstr> args;
  // Replay starts with no command-line arguments, no X11 or Wayland display and GPU enumeration
  // on. g_replayInit is set only after this call returns.
  g_dll.RENDERDOC_InitialiseReplay(env, args);
  g_replayInit = true;

  return makeResult(id, versionResult(true));
}

json handleGetVersion(int id) {
  return makeResult(id, versionResult(false));
}

json handleShutdown(int id) { return makeResult(id, {{"shutdown", true}}); }
