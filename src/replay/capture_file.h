// ICaptureFile: an opened capture file. Released by Shutdown.
#pragma once

#include "replay/replay_controller.h"
#include "replay/replay_types.h"

// Implemented by the library and obtained through pRENDERDOC_OpenCaptureFile. The protected
// destructor bars delete through this type, so callers release it with Shutdown.
class ICaptureFile {
 public:
  virtual ResultDetails OpenFile(const rdcstr &filename, const rdcstr &filetype,
                                 RENDERDOC_ProgressCallback progress) = 0;
  virtual ReplaySupport LocalReplaySupport() = 0;
  virtual rdcstr DriverName() = 0;
  virtual rdcpair<ResultDetails, IReplayController *> OpenCapture(
      const ReplayOptions &opts, RENDERDOC_ProgressCallback progress) = 0;
  virtual void Shutdown() = 0;

 protected:
  virtual ~ICaptureFile() = default;
};
