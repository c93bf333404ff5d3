#include "capture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "crash.h"
#include "host.h"
#include "replay.h"

namespace standin {

// A non-object setting gives a default result. code defaults to 0, and a message counts only when
// it is a string.
ResultDetails resultFrom(const json &setting) {
  ResultDetails r;
  if (!setting.is_object()) return r;
  r.code = setting.value("code", 0u);
  if (setting.contains("message") && setting["message"].is_string()) {
    r.hasMessage = true;
    r.message = rdcstr(setting["message"].get<std::string>());
  }
  return r;
}

StandinCaptureFile::StandinCaptureFile() { objectCreated(); }

ResultDetails StandinCaptureFile::OpenFile(const rdcstr &filename, const rdcstr &filetype,
                                           RENDERDOC_ProgressCallback) {
  std::string path(filename.c_str(), filename.size());
  trace("OpenFile " + path + " filetype=" + std::string(filetype.c_str(), filetype.size()));
  // The path is taken with its length: one holding a NUL names no file.
  std::ifstream in;
  // A path holding a NUL leaves the stream closed, so it is reported as file not found.
  if (path.find('\0') == std::string::npos) in.open(filePath(path), std::ios::binary);
  if (!in.is_open()) return ResultDetails::make(uint32_t(ResultCode::FileNotFound), "File not found: " + path);
  std::stringstream text;
  text << in.rdbuf();
  // Parsing runs without exceptions: broken JSON, and valid JSON that is not an object such as an
  // array, both give FileCorrupted.
  json doc = json::parse(text.str(), nullptr, false);
  if (!doc.is_object())
    return ResultDetails::make(uint32_t(ResultCode::FileCorrupted), "Not a capture file: " + path);
  if (doc.contains("openFile")) {
    const json &setting = doc["openFile"];
    // A crash setting fires before the result record is read.
    if (setting.is_object() && setting.contains("crash")) crashNow(setting.value("crash", std::string()));
    ResultDetails r = resultFrom(setting);
    // A failing result returns before m_capture is set.
    if (r.code != 0) return r;
  }
  m_capture = std::make_shared<const json>(std::move(doc));
  return ResultDetails::make(0);
}

ReplaySupport StandinCaptureFile::LocalReplaySupport() {
  trace("LocalReplaySupport");
  // With no capture, support is 0; a capture without the key gives 1.
  return ReplaySupport(m_capture ? m_capture->value("localReplaySupport", 1u) : 0u);
}

rdcstr StandinCaptureFile::DriverName() {
  if (!m_capture) return rdcstr();
  // "driverBytes" gives names that JSON text cannot hold (invalid UTF-8).
  if (auto it = m_capture->find("driverBytes"); it != m_capture->end() && it->is_array()) {
    std::string bytes;
    // Each element is cut to its low byte, so 300 becomes 44.
    for (const json &b : *it) bytes.push_back(static_cast<char>(b.get<int>() & 0xFF));
    return rdcstr(bytes);
  }
  return rdcstr(m_capture->value("driver", std::string()));
}

namespace {

struct ProgressStep {
  int afterMs;
  float value;
};

std::vector<ProgressStep> progressScript(const json &setting) {
  std::vector<ProgressStep> steps;
  if (auto it = setting.find("progress"); it != setting.end() && it->is_array())
    for (const json &step : *it)
      steps.push_back({step.value("afterMs", 0), step.value("value", 0.0f)});
  return steps;
}

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Each call of the callback, with the monotonic times just before and just
// after it: the service reads its clock in between, so a test can tell what its
// progress throttle could decide.
void runProgressScript(const std::vector<ProgressStep> &steps, RENDERDOC_ProgressCallback progress,
                       const std::string &crashHere) {
  // The sleeps are taken even without a callback, and only the call is skipped. The crash comes
  // after the last step.
  for (const ProgressStep &step : steps) {
    if (step.afterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.afterMs));
    if (!progress) continue;
    const int64_t before = steadyNs();
    progress(step.value);
    const int64_t after = steadyNs();
    appendToWorldFile("progressLog", "progress " + std::to_string(before) + " " + std::to_string(after));
  }
  crashNow(crashHere);
}

}  // namespace

ResultDetails runStartSetting(const json &setting, RENDERDOC_ProgressCallback progress) {
  const auto begin = std::chrono::steady_clock::now();
  std::vector<ProgressStep> steps = progressScript(setting);
  std::string crash = setting.value("crash", std::string());
  bool crashOnThread = setting.value("crashOnThread", false);

  if (setting.value("progressOnCaller", false)) {
    // On the caller, the script crashes only with crashOnThread; otherwise the crash waits for
    // crashNow below.
    runProgressScript(steps, progress, crashOnThread ? crash : std::string());
  } else {
    // Joined before returning: the service's progress state lives only as long as this call.
    std::thread reporter(runProgressScript, std::cref(steps), progress,
                         crashOnThread ? crash : std::string());
    reporter.join();
  }
  // The wait is measured from begin, so durationMs is the total time. For example, 500 with a 300
  // ms script waits 200 more, and a longer script waits not at all.
  std::this_thread::sleep_until(begin + std::chrono::milliseconds(setting.value("durationMs", 0)));
  appendToWorldFile("progressLog", "return " + std::to_string(steadyNs()));

  // The throw is checked before the crash, so a setting with both throws.
  if (setting.contains("throw")) throw std::runtime_error(setting.value("throw", std::string()));
  crashNow(crash);
  return resultFrom(setting);
}

rdcpair<ResultDetails, IReplayController *> StandinCaptureFile::OpenCapture(
    const ReplayOptions &opts, RENDERDOC_ProgressCallback progress) {
  trace("OpenCapture optimisation=" + std::to_string(opts.optimisation));
  rdcpair<ResultDetails, IReplayController *> out;
  if (!m_capture) {
    out.first = ResultDetails::make(uint32_t(ResultCode::InvalidParameter), "No file open");
    return out;
  }
  // A capture with no openCapture setting runs an empty one, which gives code 0 at once.
  out.first = runStartSetting(m_capture->value("openCapture", json::object()), progress);
  // The replay holds the same shared document, so it outlives this file's Shutdown.
  if (out.first.code == 0) out.second = new StandinReplay(m_capture);
  return out;
}

// The destructor is private, so this is the only way to free the object; it must not be touched
// after the call.
void StandinCaptureFile::Shutdown() {
  trace("CaptureFile.Shutdown");
  objectReleased();
  delete this;
}

}  // namespace standin
