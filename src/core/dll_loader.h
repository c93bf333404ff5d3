// DllLoader: the run-time binding of the replay library (renderdoc.dll in the
// directory the client names): its entry points, resolved by load, forgotten by unload.
#pragma once

#include <string>

#include "platform/dynlib.h"
#include "replay/entry_points.h"

class DllLoader {
 public:
  pRENDERDOC_InitialiseReplay RENDERDOC_InitialiseReplay = nullptr;
  pRENDERDOC_ShutdownReplay RENDERDOC_ShutdownReplay = nullptr;
  pRENDERDOC_OpenCaptureFile RENDERDOC_OpenCaptureFile = nullptr;
  pRENDERDOC_GetVersionString RENDERDOC_GetVersionString = nullptr;
  pRENDERDOC_GetCommitHash RENDERDOC_GetCommitHash = nullptr;
  pRENDERDOC_GetDefaultCaptureOptions RENDERDOC_GetDefaultCaptureOptions = nullptr;
  pRENDERDOC_ExecuteAndInject RENDERDOC_ExecuteAndInject = nullptr;
  pRENDERDOC_InjectIntoProcess RENDERDOC_InjectIntoProcess = nullptr;
  pRENDERDOC_CreateTargetControl RENDERDOC_CreateTargetControl = nullptr;
  pRENDERDOC_EnumerateRemoteTargets RENDERDOC_EnumerateRemoteTargets = nullptr;
  pRENDERDOC_CreateRemoteServerConnection RENDERDOC_CreateRemoteServerConnection = nullptr;
  pRENDERDOC_GetSupportedDeviceProtocols RENDERDOC_GetSupportedDeviceProtocols = nullptr;
  pRENDERDOC_GetDeviceProtocolController RENDERDOC_GetDeviceProtocolController = nullptr;
  bool loaded = false;
  platform::LibraryHandle module = nullptr;

  // True once the library is bound; the first library bound stays bound.
  bool load(const std::string &dir);
  void unload();

 private:
  void forgetEntryPoints();
};
