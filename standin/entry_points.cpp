// The exported entry points. A variant built with STANDIN_OMIT_<name> lacks that
// export, for the binding's failure paths.
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "capture.h"
#include "host.h"
#include "live.h"
#include "replay/entry_points.h"
#include "replay/rdc_memory.h"
#include "remote.h"
#include "standin.h"

using standin::json;
using standin::trace;
using standin::World;
using standin::world;

namespace {
// Texts the world may override, or set to null to make the call return null.
// Each text handed out is kept while the library is loaded, in an object of the
// library's own that its unloading destroys: one on the heap would be lost at
// every unload, and a thread_local one would be freed before its destructor
// runs under mingw-w64. Nothing of the library runs after its unloading.
struct KeptTexts {
  std::mutex mutex;
  std::set<std::string> texts;
};
KeptTexts kept;

const char *worldText(const char *key, const char *fallback) {
  const World w = world();
  auto it = w->find(key);
  if (it == w->end()) return fallback;
  if (it->is_null()) return nullptr;
  std::string text = it->is_string() ? it->get<std::string>() : std::string(fallback);
  std::lock_guard<std::mutex> lock(kept.mutex);
  return kept.texts.insert(std::move(text)).first->c_str();
}
}  // namespace

#ifdef STANDIN_IMPORTS_ABSENT_DEPENDENCY
// The Windows variant whose load fails: it imports from a DLL that is not there.
extern "C" __declspec(dllimport) int tavrix_absent_dependency();
STANDIN_EXPORT int standin_absent_dependency() { return tavrix_absent_dependency(); }
#endif

#ifndef STANDIN_OMIT_InitialiseReplay
STANDIN_EXPORT void RENDERDOC_InitialiseReplay(GlobalEnvironment env, const rdcarray<rdcstr> &args) {
  bool marker = standin::hostHasReplayMarker();
  trace("InitialiseReplay displays=" +
        std::string(env.xlibDisplay || env.waylandDisplay ? "set" : "null") +
        " enumerateGPUs=" + (env.enumerateGPUs ? "1" : "0") + " args=" + std::to_string(args.size()) +
        " marker=" + (marker ? "1" : "0"));
}
#endif

#ifndef STANDIN_OMIT_ShutdownReplay
STANDIN_EXPORT void RENDERDOC_ShutdownReplay() {
  trace("ShutdownReplay liveObjects=" + std::to_string(standin::liveObjects()));
}
#endif

#ifndef STANDIN_OMIT_OpenCaptureFile
STANDIN_EXPORT ICaptureFile *RENDERDOC_OpenCaptureFile() {
  trace("OpenCaptureFile");
  if (world()->value("openCaptureFileNull", false)) return nullptr;
  return new standin::StandinCaptureFile();
}
#endif

#ifndef STANDIN_OMIT_GetVersionString
STANDIN_EXPORT const char *RENDERDOC_GetVersionString() {
  return worldText("version", "1.40-standin");
}
#endif

#ifndef STANDIN_OMIT_GetCommitHash
STANDIN_EXPORT const char *RENDERDOC_GetCommitHash() {
  return worldText("commitHash", "0123456789abcdef0123456789abcdef01234567");
}
#endif

#ifndef STANDIN_OMIT_GetDefaultCaptureOptions
STANDIN_EXPORT void RENDERDOC_GetDefaultCaptureOptions(CaptureOptions *opts) {
  if (!opts) return;
  *opts = CaptureOptions();
  opts->allowFullscreen = 1;
  opts->allowVSync = 1;
  opts->debugOutputMute = 1;
}
#endif

#ifndef STANDIN_OMIT_CreateRemoteServerConnection
STANDIN_EXPORT ResultDetails RENDERDOC_CreateRemoteServerConnection(const rdcstr &URL, IRemoteServer **rend) {
  return standin::createRemoteServerConnection(std::string(URL.c_str(), URL.size()), rend);
}
#endif

#ifndef STANDIN_OMIT_GetDeviceProtocolController
STANDIN_EXPORT IDeviceProtocolController *RENDERDOC_GetDeviceProtocolController(const rdcstr &protocol) {
  return standin::deviceProtocolController(std::string(protocol.c_str(), protocol.size()));
}
#endif

#ifndef STANDIN_OMIT_ExecuteAndInject
STANDIN_EXPORT ExecuteResult RENDERDOC_ExecuteAndInject(const rdcstr &app, const rdcstr &workingDir,
                                                        const rdcstr &cmdLine,
                                                        const rdcarray<EnvironmentModification> &env,
                                                        const rdcstr &captureFile, const CaptureOptions &opts,
                                                        bool waitForExit) {
  return standin::launchLocalProgram(app.c_str(), workingDir.c_str(), cmdLine.c_str(), env.size(),
                                     captureFile.c_str(), opts, waitForExit);
}
#endif

#ifndef STANDIN_OMIT_InjectIntoProcess
STANDIN_EXPORT ExecuteResult RENDERDOC_InjectIntoProcess(uint32_t pid, const rdcarray<EnvironmentModification> &env,
                                                         const rdcstr &captureFile, const CaptureOptions &opts,
                                                         bool waitForExit) {
  return standin::injectLocalProcess(pid, env.size(), captureFile.c_str(), opts, waitForExit);
}
#endif

#ifndef STANDIN_OMIT_CreateTargetControl
STANDIN_EXPORT ITargetControl *RENDERDOC_CreateTargetControl(const rdcstr &URL, uint32_t ident,
                                                             const rdcstr &clientName, bool forceConnection) {
  return standin::connectTarget(URL.c_str(), ident, clientName.c_str(), forceConnection);
}
#endif

#ifndef STANDIN_OMIT_EnumerateRemoteTargets
STANDIN_EXPORT uint32_t RENDERDOC_EnumerateRemoteTargets(const rdcstr &URL, uint32_t nextIdent) {
  return standin::nextTargetIdent(URL.c_str(), nextIdent);
}
#endif

#ifndef STANDIN_OMIT_GetSupportedDeviceProtocols
STANDIN_EXPORT void RENDERDOC_GetSupportedDeviceProtocols(rdcarray<rdcstr> *supportedProtocols) {
  if (supportedProtocols) *supportedProtocols = standin::deviceProtocolNames();
}
#endif

// A variant that hides one of the pair still allocates through it internally;
// only the export is missing.
#ifdef STANDIN_OMIT_AllocArrayMem
#define STANDIN_ALLOC_VIS STANDIN_UNEXPORTED
#else
#define STANDIN_ALLOC_VIS STANDIN_EXPORT
#endif
#ifdef STANDIN_OMIT_FreeArrayMem
#define STANDIN_FREE_VIS STANDIN_UNEXPORTED
#else
#define STANDIN_FREE_VIS STANDIN_EXPORT
#endif

STANDIN_ALLOC_VIS void *RENDERDOC_AllocArrayMem(uint64_t sz) {
  return std::malloc(sz ? static_cast<size_t>(sz) : 1);
}

STANDIN_FREE_VIS void RENDERDOC_FreeArrayMem(const void *mem) {
  if (!mem) return;
  std::free(const_cast<void *>(mem));
}
