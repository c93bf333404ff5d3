/*
 * Binds the replay library at run time. load checks that renderdoc.dll exists in the given
 * directory, makes that directory the library search directory and loads the library. It then
 * resolves the allocator pair and the replay entry points into DllLoader's fields. unload frees
 * the library and clears the fields again. The two exported allocation functions use the library's
 * allocator while it is bound, and malloc/free otherwise. A failure after the library has loaded
 * clears every resolved pointer and frees the library, so a failed load ends in the same state as
 * no load.
 */
#include "core/dll_loader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace {
// File-level, so it is shared by every DllLoader. Set by load and cleared by forgetEntryPoints.
pRENDERDOC_AllocArrayMem s_allocImpl = nullptr;
pRENDERDOC_FreeArrayMem s_freeImpl = nullptr;

template <typename Fn>
void resolve(platform::LibraryHandle lib, Fn &slot, const char *name) {
  // The slot's own type picks the cast, so each field receives the pointer in its declared
  // function type.
  slot = reinterpret_cast<Fn>(platform::findSymbol(lib, name));
}
}  // namespace

// Marks this process as a replay application to the library; never touched.
extern "C" {
__attribute__((visibility("default"), used)) unsigned char renderdoc__replay__marker[4] = {};
}

// Uses malloc while no library allocator is bound, that is before load or after unload. sz is
// narrowed to size_t.
extern "C" void *RENDERDOC_AllocArrayMem(uint64_t sz) {
  if (s_allocImpl) return s_allocImpl(sz);
  return std::malloc(static_cast<size_t>(sz));
}

extern "C" void RENDERDOC_FreeArrayMem(const void *mem) {
  if (s_freeImpl) {
    s_freeImpl(mem);
    return;
  }
  std::free(const_cast<void *>(mem));
}

void DllLoader::forgetEntryPoints() {
  s_allocImpl = nullptr;
  s_freeImpl = nullptr;
  RENDERDOC_InitialiseReplay = nullptr;
  RENDERDOC_ShutdownReplay = nullptr;
  RENDERDOC_OpenCaptureFile = nullptr;
  RENDERDOC_GetVersionString = nullptr;
  RENDERDOC_GetCommitHash = nullptr;
  RENDERDOC_GetDefaultCaptureOptions = nullptr;
  RENDERDOC_ExecuteAndInject = nullptr;
  RENDERDOC_InjectIntoProcess = nullptr;
  RENDERDOC_CreateTargetControl = nullptr;
  RENDERDOC_EnumerateRemoteTargets = nullptr;
  RENDERDOC_CreateRemoteServerConnection = nullptr;
  RENDERDOC_GetSupportedDeviceProtocols = nullptr;
  RENDERDOC_GetDeviceProtocolController = nullptr;
}

bool DllLoader::load(const std::string &dir) {
  // A later call returns true without looking at dir, so the first directory bound stays in use.
  if (loaded) return true;

  const std::string path = platform::pathToUtf8(platform::pathFromUtf8(dir) / "renderdoc.dll");
  if (!platform::pathExists(path)) {  // raises on errors other than "not there"
    std::fprintf(stderr, "renderdoc.dll not found at: %s\n", path.c_str());
    return false;
  }

  // Set before the load, and left set even when the load below fails.
  platform::setLibrarySearchDirectoryBytes(dir);
  unsigned long lastError = 0;
  std::string reason;
  platform::LibraryHandle lib = platform::loadLibrary(path, lastError, reason);
  if (!lib) {
    // The loader's own text, where it has one, after the number: "...: <path>: invalid ELF header".
    if (reason.empty())
      std::fprintf(stderr, "Failed to load renderdoc.dll (error %lu)\n", lastError);
    else
      std::fprintf(stderr, "Failed to load renderdoc.dll (error %lu): %s\n", lastError, reason.c_str());
    return false;
  }
  module = lib;

  resolve(lib, s_allocImpl, "RENDERDOC_AllocArrayMem");
  resolve(lib, s_freeImpl, "RENDERDOC_FreeArrayMem");
  // The allocator pair is checked before anything else is resolved. If either is missing, the
  // library is released at once.
  if (!s_allocImpl || !s_freeImpl) {
    std::fprintf(stderr, "Failed to resolve RENDERDOC_AllocArrayMem/FreeArrayMem\n");
    forgetEntryPoints();
    platform::freeLibrary(lib);
    module = nullptr;
    return false;
  }

  resolve(lib, RENDERDOC_InitialiseReplay, "RENDERDOC_InitialiseReplay");
  resolve(lib, RENDERDOC_ShutdownReplay, "RENDERDOC_ShutdownReplay");
  resolve(lib, RENDERDOC_OpenCaptureFile, "RENDERDOC_OpenCaptureFile");
  resolve(lib, RENDERDOC_GetVersionString, "RENDERDOC_GetVersionString");
  resolve(lib, RENDERDOC_GetCommitHash, "RENDERDOC_GetCommitHash");
  resolve(lib, RENDERDOC_GetDefaultCaptureOptions, "RENDERDOC_GetDefaultCaptureOptions");
  resolve(lib, RENDERDOC_ExecuteAndInject, "RENDERDOC_ExecuteAndInject");
  resolve(lib, RENDERDOC_InjectIntoProcess, "RENDERDOC_InjectIntoProcess");
  resolve(lib, RENDERDOC_CreateTargetControl, "RENDERDOC_CreateTargetControl");
  resolve(lib, RENDERDOC_EnumerateRemoteTargets, "RENDERDOC_EnumerateRemoteTargets");
  resolve(lib, RENDERDOC_CreateRemoteServerConnection, "RENDERDOC_CreateRemoteServerConnection");
  resolve(lib, RENDERDOC_GetSupportedDeviceProtocols, "RENDERDOC_GetSupportedDeviceProtocols");
  resolve(lib, RENDERDOC_GetDeviceProtocolController, "RENDERDOC_GetDeviceProtocolController");

  // Only these four are required. The other nine may stay null, so code that uses them must test
  // them first, as versionResult does for the commit hash.
  if (RENDERDOC_InitialiseReplay && RENDERDOC_ShutdownReplay && RENDERDOC_OpenCaptureFile &&
      RENDERDOC_GetVersionString) {
    loaded = true;
    return true;
  }

  std::fprintf(stderr, "Failed to resolve one or more RENDERDOC_* functions\n");
  forgetEntryPoints();
  platform::freeLibrary(lib);
  module = nullptr;
  return false;
}

void DllLoader::unload() {
  // Does nothing unless a load succeeded. Afterwards load can bind a library again, from any
  // directory.
  if (!loaded || !module) return;
  platform::freeLibrary(module);
  module = nullptr;
  loaded = false;
  forgetEntryPoints();
}
