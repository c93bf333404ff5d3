// Signatures of the library's exported entry points, resolved by name at run time.
#pragma once

#include "replay/capture_file.h"
#include "replay/remote.h"
#include "replay/replay_types.h"

extern "C" {
// Each typedef must match the exported function's real signature, because calling through a
// pointer of another function type is undefined behaviour. The extern "C" block gives these
// function types C language linkage.
typedef void (*pRENDERDOC_InitialiseReplay)(GlobalEnvironment env, const rdcarray<rdcstr> &args);
typedef void (*pRENDERDOC_ShutdownReplay)();
// Hands back an ICaptureFile that the caller later releases with Shutdown rather than delete.
typedef ICaptureFile *(*pRENDERDOC_OpenCaptureFile)();
typedef const char *(*pRENDERDOC_GetVersionString)();
typedef const char *(*pRENDERDOC_GetCommitHash)();
typedef void (*pRENDERDOC_GetDefaultCaptureOptions)(CaptureOptions *opts);
typedef ExecuteResult (*pRENDERDOC_ExecuteAndInject)(const rdcstr &app, const rdcstr &workingDir,
                                                     const rdcstr &cmdLine,
                                                     const rdcarray<EnvironmentModification> &env,
                                                     const rdcstr &captureFile,
                                                     const CaptureOptions &opts, bool waitForExit);
// Like pRENDERDOC_ExecuteAndInject but aimed at a running process by pid, so it takes no program,
// working directory or command line.
typedef ExecuteResult (*pRENDERDOC_InjectIntoProcess)(uint32_t pid,
                                                      const rdcarray<EnvironmentModification> &env,
                                                      const rdcstr &captureFile,
                                                      const CaptureOptions &opts, bool waitForExit);
typedef ITargetControl *(*pRENDERDOC_CreateTargetControl)(const rdcstr &URL, uint32_t ident,
                                                          const rdcstr &clientName,
                                                          bool forceConnection);
typedef uint32_t (*pRENDERDOC_EnumerateRemoteTargets)(const rdcstr &URL, uint32_t nextIdent);
// Reports success or failure in the returned ResultDetails and passes the connection out through
// rend.
typedef ResultDetails (*pRENDERDOC_CreateRemoteServerConnection)(const rdcstr &URL,
                                                                 IRemoteServer **rend);
// Fills the caller's array instead of returning one.
typedef void (*pRENDERDOC_GetSupportedDeviceProtocols)(rdcarray<rdcstr> *supportedProtocols);
typedef IDeviceProtocolController *(*pRENDERDOC_GetDeviceProtocolController)(const rdcstr &protocol);
// Allocation takes a 64-bit size. pRENDERDOC_FreeArrayMem takes a const void *, so pointers held
// as const can be passed to it without a cast.
typedef void *(*pRENDERDOC_AllocArrayMem)(uint64_t sz);
typedef void (*pRENDERDOC_FreeArrayMem)(const void *mem);
}
