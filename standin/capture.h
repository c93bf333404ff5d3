// The stand-in's capture files: JSON documents (docs/standin.md). A capture is
// read once by OpenFile and kept in memory; the file itself may go afterwards.
#pragma once

#include <memory>

#include "replay/capture_file.h"
#include "standin.h"

namespace standin {

// The parsed capture shared by the capture file and every replay opened from it.
using CaptureData = std::shared_ptr<const json>;

class StandinCaptureFile : public ICaptureFile {
 public:
  StandinCaptureFile();
  ResultDetails OpenFile(const rdcstr &filename, const rdcstr &filetype,
                         RENDERDOC_ProgressCallback progress) override;
  ReplaySupport LocalReplaySupport() override;
  rdcstr DriverName() override;
  rdcpair<ResultDetails, IReplayController *> OpenCapture(const ReplayOptions &opts,
                                                          RENDERDOC_ProgressCallback progress) override;
  void Shutdown() override;

 private:
  ~StandinCaptureFile() override = default;
  CaptureData m_capture;
};

// Reads a result record {"code": n, "message": "..."} (message optional).
ResultDetails resultFrom(const json &setting);

// Runs a replay start as a setting describes it (docs/standin/capture-and-replay-start.md):
// the progress script, the duration, a throw or a crash, then its result record.
ResultDetails runStartSetting(const json &setting, RENDERDOC_ProgressCallback progress);

}  // namespace standin
