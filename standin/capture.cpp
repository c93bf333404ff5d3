#include "capture.h"

#include <fstream>
#include <sstream>

#include "replay.h"

namespace standin {

ResultDetails resultFrom(const json &spec) {
  ResultDetails r;
  if (!spec.is_object()) return r;
  r.code = spec.value("code", 0u);
  if (spec.contains("message") && spec["message"].is_string()) {
    r.hasMessage = true;
    r.message = rdcstr(spec["message"].get<std::string>());
  }
  return r;
}

StandinCaptureFile::StandinCaptureFile() { objectCreated(); }

ResultDetails StandinCaptureFile::OpenFile(const rdcstr &filename, const rdcstr &filetype,
                                           RENDERDOC_ProgressCallback) {
  std::string path(filename.c_str(), filename.size());
  trace("OpenFile " + path + " filetype=" + std::string(filetype.c_str(), filetype.size()));
  std::ifstream in(path, std::ios::binary);
  if (!in) return ResultDetails::make(uint32_t(ResultCode::FileNotFound), "File not found: " + path);
  std::stringstream text;
  text << in.rdbuf();
  json doc = json::parse(text.str(), nullptr, false);
  if (!doc.is_object())
    return ResultDetails::make(uint32_t(ResultCode::FileCorrupted), "Not a capture file: " + path);
  if (doc.contains("openFile")) {
    ResultDetails r = resultFrom(doc["openFile"]);
    if (r.code != 0) return r;
  }
  m_capture = std::make_shared<const json>(std::move(doc));
  return ResultDetails::make(0);
}

ReplaySupport StandinCaptureFile::LocalReplaySupport() {
  trace("LocalReplaySupport");
  return ReplaySupport(m_capture ? m_capture->value("localReplaySupport", 1u) : 0u);
}

rdcstr StandinCaptureFile::DriverName() {
  return m_capture ? rdcstr(m_capture->value("driver", std::string())) : rdcstr();
}

rdcpair<ResultDetails, IReplayController *> StandinCaptureFile::OpenCapture(
    const ReplayOptions &opts, RENDERDOC_ProgressCallback progress) {
  trace("OpenCapture optimisation=" + std::to_string(opts.optimisation));
  rdcpair<ResultDetails, IReplayController *> out;
  if (!m_capture) {
    out.first = ResultDetails::make(uint32_t(ResultCode::InvalidParameter), "No file open");
    return out;
  }
  json spec = m_capture->value("openCapture", json::object());
  if (progress) progress(1.0f);
  out.first = resultFrom(spec);
  if (out.first.code == 0) out.second = new StandinReplay(m_capture);
  return out;
}

void StandinCaptureFile::Shutdown() {
  trace("CaptureFile.Shutdown");
  objectReleased();
  delete this;
}

}  // namespace standin
