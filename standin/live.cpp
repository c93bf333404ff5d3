/*
 * Simulates capture targets from the world's "targets" setting, keyed by url. nextTargetIdent
 * walks the target idents in ascending order. connectTarget accepts or refuses using each target's
 * "connect" mode and optional "acceptAfterMs" delay. An accepted connection is a
 * StandinTargetControl, which answers queries from the setting and plays its "messages" script
 * once TriggerCapture or QueueCapture starts it. Launching and injecting find a local target by
 * executable or pid and store the capture template in g_programs, which the connection later reads
 * to place NewCapture files. Every query looks its target up again through world().
 */
#include "live.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "capture.h"
#include "host.h"

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;

// The world's targets on a url ("" is the local machine).
json targetsOn(const std::string &url) {
  // A missing "targets" object, or no array under the url, gives an empty array, so callers can
  // loop without checks.
  const World w = world();
  auto all = w->find("targets");
  if (all == w->end() || !all->is_object()) return json::array();
  auto it = all->find(url);
  return it != all->end() && it->is_array() ? *it : json::array();
}

// The first object entry whose ident matches wins; an entry without "ident" counts as ident 0.
// Null means no such target.
json targetSetting(const std::string &url, uint32_t ident) {
  for (const json &t : targetsOn(url))
    if (t.is_object() && t.value("ident", 0u) == ident) return t;
  return nullptr;
}

// Raises the failure the target's "throw" names for this call, if any.
void maybeThrow(const json &target, const char *call) {
  // The value under the call's name is read as a string, and that string becomes the exception's
  // message.
  if (!target.is_object()) return;
  auto it = target.find("throw");
  if (it != target.end() && it->is_object() && it->contains(call))
    throw std::runtime_error((*it)[call].get<std::string>());
}

// A value that may be given as a list: the n-th answer, the last one repeating.
json nthAnswer(const json &target, const char *key, size_t n, const json &fallback) {
  // With "pid": [10, 20], call 0 gives 10, call 1 gives 20, and call 5 gives 20 again. A scalar is
  // returned for every n, and an empty list gives the fallback.
  if (!target.is_object() || !target.contains(key)) return fallback;
  const json &v = target[key];
  if (!v.is_array()) return v;
  if (v.empty()) return fallback;
  return v[std::min(n, v.size() - 1)];
}

// This is the first answer of "pid", or 0 when the target has none.
uint32_t firstPid(const json &target) { return nthAnswer(target, "pid", 0, 0u).get<uint32_t>(); }

// What the library remembers of a program across connections.
struct Program {
  // The template is set only by startProgram, under url "", and newCapture reads it to place local
  // captures.
  std::string captureTemplate;
  // These two fields mark the first connection attempt; acceptAfterMs is measured from that
  // moment.
  bool attempted = false;
  Clock::time_point firstAttempt;
};
// This lock guards every access to g_programs: connection, launch, injection and newCapture.
std::mutex g_programsLock;
// Entries are keyed by (url, ident), and operator[] creates default entries on first access.
std::map<std::pair<std::string, uint32_t>, Program> g_programs;

std::string optionsText(const CaptureOptions &o) {
  return "vsync=" + std::to_string(o.allowVSync) + ",fullscreen=" + std::to_string(o.allowFullscreen) +
         ",mute=" + std::to_string(o.debugOutputMute) + ",validation=" + std::to_string(o.apiValidation);
}

// A value with no name here is spelled as its decimal number.
std::string messageTypeName(TargetControlMessageType t) {
  switch (t) {
    case TargetControlMessageType::Disconnected: return "Disconnected";
    case TargetControlMessageType::Busy: return "Busy";
    case TargetControlMessageType::Noop: return "Noop";
    case TargetControlMessageType::NewCapture: return "NewCapture";
    case TargetControlMessageType::RegisterAPI: return "RegisterAPI";
    default: return std::to_string(uint32_t(t));
  }
}

// A numeric "type" is cast directly. A string is matched against the spellings of values 0 to 10,
// so "Busy" gives Busy, and an unnamed value's digits map back to it. Anything else gives Unknown.
TargetControlMessageType messageType(const json &entry) {
  const json &t = entry.contains("type") ? entry["type"] : json();
  if (t.is_number()) return TargetControlMessageType(t.get<uint32_t>());
  std::string name = t.is_string() ? t.get<std::string>() : std::string();
  for (uint32_t i = 0; i <= 10; i++)
    if (messageTypeName(TargetControlMessageType(i)) == name) return TargetControlMessageType(i);
  return TargetControlMessageType::Unknown;
}

// Parent directories are created and copy errors are swallowed through ec. "captureFrom" copies an
// existing file. Otherwise the entry's "capture" JSON is written, or by default {driver: api,
// localReplaySupport: 1}, indented by one space.
void writeCaptureFile(const std::string &path, const json &entry, const std::string &api) {
  std::error_code ec;
  std::filesystem::path p = filePath(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  if (entry.contains("captureFrom")) {
    std::string from = entry["captureFrom"].get<std::string>();
    // A path not starting with '/' is taken relative to the library, so "a/b.rdc" becomes
    // libraryDir()/a/b.rdc.
    if (!from.empty() && from[0] != '/') from = libraryDir() + "/" + from;
    std::filesystem::copy_file(filePath(from), p, std::filesystem::copy_options::overwrite_existing, ec);
    return;
  }
  json capture = entry.value("capture", json{{"driver", api}, {"localReplaySupport", 1}});
  std::ofstream(filePath(path), std::ios::binary | std::ios::trunc) << capture.dump(1) << "\n";
}

// Per-query call counters let list answers advance call by call. The private destructor means only
// Shutdown ends the object.
class StandinTargetControl : public ITargetControl {
 public:
  StandinTargetControl(std::string url, uint32_t ident, std::string name)
      : m_url(std::move(url)), m_ident(ident), m_name(std::move(name)) {
    objectCreated();
  }

  // The object deletes itself here, so the caller must not touch the pointer afterwards.
  void Shutdown() override {
    trace("TargetControl.Shutdown " + m_name);
    objectReleased();
    delete this;
  }

  bool Connected() override { return m_connected; }

  // Each call advances m_nameCalls, so a list "name" yields the next answer on each call.
  rdcstr GetTarget() override {
    json t = setting();
    maybeThrow(t, "GetTarget");
    return rdcstr(nthAnswer(t, "name", m_nameCalls++, "").get<std::string>());
  }
  rdcstr GetAPI() override {
    json t = setting();
    maybeThrow(t, "GetAPI");
    return rdcstr(nthAnswer(t, "api", m_apiCalls++, "").get<std::string>());
  }
  uint32_t GetPID() override {
    json t = setting();
    maybeThrow(t, "GetPID");
    return nthAnswer(t, "pid", m_pidCalls++, 0u).get<uint32_t>();
  }
  rdcstr GetBusyClient() override {
    json t = setting();
    maybeThrow(t, "GetBusyClient");
    return rdcstr(t.value("busyClient", std::string()));
  }

  void TriggerCapture(uint32_t numFrames) override {
    trace("TargetControl.TriggerCapture " + m_name + " frames=" + std::to_string(numFrames));
    // numFrames is only traced. Queued frame 0 makes NewCapture messages default to frame 1.
    startScript(0);
  }
  void QueueCapture(uint32_t frameNumber, uint32_t numFrames) override {
    trace("TargetControl.QueueCapture " + m_name + " frame=" + std::to_string(frameNumber) +
          " frames=" + std::to_string(numFrames));
    // The queued frame becomes the default frame number of NewCapture messages.
    startScript(frameNumber);
  }

  // The script's next message once it is due, or Noop when none is due within
  // a second, as a blocking read that times out would.
  TargetControlMessage ReceiveMessage(RENDERDOC_ProgressCallback) override {
    TargetControlMessage msg;
    msg.type = TargetControlMessageType::Noop;
    // The script is reread on every call, so changes to the setting apply to the next message.
    json script = setting().value("messages", json::array());
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(1);
    // When no script is running, the script has ended, or the link is disconnected, the call waits
    // the whole second and returns Noop.
    if (!m_scriptRunning || m_next >= script.size() || !m_connected) {
      std::this_thread::sleep_until(giveUp);
      return msg;
    }
    const json &entry = script[m_next];
    // afterMs counts from the previous message's due time, not from now. For example, afterMs 300
    // then 500 are due 300 ms and 800 ms after the start, however late the reads come.
    const Clock::time_point due = m_lastDue + std::chrono::milliseconds(entry.value("afterMs", 0));
    // An entry due more than a second away is not consumed, so it is retried. Called back to back,
    // an afterMs of 2500 is delivered on the third call.
    if (due > giveUp) {
      std::this_thread::sleep_until(giveUp);
      return msg;
    }
    std::this_thread::sleep_until(due);
    m_lastDue = due;
    m_next++;
    msg.type = messageType(entry);
    switch (msg.type) {
      case TargetControlMessageType::Disconnected:
        // After this, every call returns Noop and Connected reports false.
        m_connected = false;
        break;
      case TargetControlMessageType::Busy:
        msg.busyClientName = rdcstr(entry.value("client", std::string()));
        break;
      case TargetControlMessageType::RegisterAPI:
        msg.apiName = rdcstr(entry.value("api", std::string()));
        break;
      case TargetControlMessageType::NewCapture:
        msg.newCapture = newCapture(entry);
        break;
      default:
        break;
    }
    trace("TargetControl.ReceiveMessage " + m_name + " " + messageTypeName(msg.type));
    return msg;
  }

 private:
  ~StandinTargetControl() override = default;

  // A vanished target yields an empty object, so later value() lookups fall back to their
  // defaults.
  json setting() const {
    json t = targetSetting(m_url, m_ident);
    return t.is_object() ? t : json::object();
  }

  // A second trigger restarts the script from its first entry, with timing measured from now.
  void startScript(uint32_t queuedFrame) {
    m_scriptRunning = true;
    m_next = 0;
    m_lastDue = Clock::now();
    m_queuedFrame = queuedFrame;
  }

  // Writes the capture where the program would: beside its capture template on
  // the local machine, in the device's folder beside the library otherwise.
  NewCaptureData newCapture(const json &entry) {
    NewCaptureData c;
    json t = setting();
    // The frame is the entry's "frame", else the queued frame, else 1.
    c.frameNumber = entry.value("frame", m_queuedFrame ? m_queuedFrame : 1u);
    std::string api = entry.value("api", std::string());
    c.api = rdcstr(api);
    // "local" defaults to true only for url "", the local machine.
    c.local = entry.value("local", m_url.empty());
    // Capture ids count from 1 within each connection.
    c.captureId = ++m_captures;
    std::string name = nthAnswer(t, "name", 0, "target").get<std::string>();
    if (name.empty()) name = "target";
    std::string base;
    {
      std::lock_guard<std::mutex> lock(g_programsLock);
      // operator[] creates an empty entry when none exists, so remote or never-launched programs
      // fall back to the library folder.
      base = g_programs[{m_url, m_ident}].captureTemplate;
    }
    // A remote "game" at frame 3 gives libraryDir()/remote-captures/game_frame3.rdc. A local
    // template "C:/t/cap" gives C:/t/cap_frame3.rdc.
    if (!c.local || base.empty()) base = libraryDir() + (c.local ? "/captures/" : "/remote-captures/") + name;
    std::string path = base + "_frame" + std::to_string(c.frameNumber) + ".rdc";
    writeCaptureFile(path, entry, api);
    c.path = rdcstr(path);
    return c;
  }

  const std::string m_url;
  const uint32_t m_ident;
  const std::string m_name;  // url#ident, as the trace names the connection
  bool m_connected = true;
  size_t m_nameCalls = 0, m_apiCalls = 0, m_pidCalls = 0;
  bool m_scriptRunning = false;
  size_t m_next = 0;
  Clock::time_point m_lastDue;
  uint32_t m_queuedFrame = 0;
  uint32_t m_captures = 0;
};

// A program of the local machine found by what the setting says, remembering the capture template.
ExecuteResult startProgram(const json &target, const std::string &captureTemplate, const char *call) {
  ExecuteResult r;
  // A configured throw happens before the launch result is read.
  maybeThrow(target, call);
  r.result = resultFrom(target.value("launch", json::object()));
  // A non-zero launch code returns without an ident and without storing the template.
  if (r.result.code != 0) return r;
  r.ident = target.value("ident", 0u);
  std::lock_guard<std::mutex> lock(g_programsLock);
  // The template is stored under url "", the key that newCapture on a local connection reads.
  g_programs[{"", r.ident}].captureTemplate = captureTemplate;
  return r;
}

}  // namespace

// With idents 5, 2 and 9, prevIdent 2 gives 5, prevIdent 9 gives 0, and prevIdent 0 gives 2. An
// ident of 0 is never returned.
uint32_t nextTargetIdent(const std::string &url, uint32_t prevIdent) {
  uint32_t next = 0;
  for (const json &t : targetsOn(url)) {
    uint32_t ident = t.is_object() ? t.value("ident", 0u) : 0u;
    if (ident > prevIdent && (next == 0 || ident < next)) next = ident;
  }
  trace("EnumerateRemoteTargets " + url + " after=" + std::to_string(prevIdent) + " next=" + std::to_string(next));
  return next;
}

// The mode defaults to "accept". "force" accepts only when force is set, and any other mode
// refuses.
ITargetControl *connectTarget(const std::string &url, uint32_t ident, const std::string &client, bool force) {
  json t = targetSetting(url, ident);
  bool accept = t.is_object();
  if (accept) {
    std::string mode = t.value("connect", std::string("accept"));
    accept = mode == "accept" || (mode == "force" && force);
  }
  // The first accepted-mode attempt starts the clock, and attempts are refused until acceptAfterMs
  // has passed since then. The start time is kept, so later connections are accepted at once.
  if (accept && t.contains("acceptAfterMs")) {
    std::lock_guard<std::mutex> lock(g_programsLock);
    Program &p = g_programs[{url, ident}];
    if (!p.attempted) {
      p.attempted = true;
      p.firstAttempt = Clock::now();
    }
    accept = Clock::now() - p.firstAttempt >= std::chrono::milliseconds(t.value("acceptAfterMs", 0));
  }
  trace("CreateTargetControl " + url + "#" + std::to_string(ident) + " client=" + client +
        " force=" + (force ? "1" : "0") + (accept ? " accepted" : " refused"));
  return accept ? new StandinTargetControl(url, ident, url + "#" + std::to_string(ident)) : nullptr;
}

ExecuteResult launchLocalProgram(const std::string &app, const std::string &workingDir, const std::string &cmdLine,
                                 size_t envCount, const std::string &captureTemplate, const CaptureOptions &opts,
                                 bool waitForExit) {
  trace("ExecuteAndInject " + app + " workingDir=" + workingDir + " cmdLine=" + cmdLine + " template=" +
        captureTemplate + " env=" + std::to_string(envCount) + " options=" + optionsText(opts) +
        " wait=" + (waitForExit ? "1" : "0"));
  // The first local target whose "executable" equals app exactly is used; no match gives
  // FileNotFound.
  for (const json &t : targetsOn(""))
    if (t.is_object() && t.value("executable", std::string()) == app)
      return startProgram(t, captureTemplate, "ExecuteAndInject");
  ExecuteResult r;
  r.result = ResultDetails::make(uint32_t(ResultCode::FileNotFound), "Couldn't launch " + app);
  return r;
}

ExecuteResult injectLocalProcess(uint32_t pid, size_t envCount, const std::string &captureTemplate,
                                 const CaptureOptions &opts, bool waitForExit) {
  trace("InjectIntoProcess " + std::to_string(pid) + " template=" + captureTemplate + " env=" +
        std::to_string(envCount) + " options=" + optionsText(opts) + " wait=" + (waitForExit ? "1" : "0"));
  // A target matches on "injectPid", or on its first "pid" when injectPid is absent.
  for (const json &t : targetsOn(""))
    if (t.is_object() && t.value("injectPid", firstPid(t)) == pid)
      return startProgram(t, captureTemplate, "InjectIntoProcess");
  ExecuteResult r;
  r.result = ResultDetails::make(uint32_t(ResultCode::InvalidParameter), "No process with pid " + std::to_string(pid));
  return r;
}

rdcarray<rdcstr> deviceProtocolNames() {
  rdcarray<rdcstr> names;
  const World w = world();
  // Non-object entries are skipped, and an entry without "protocol" adds an empty name.
  if (auto list = w->find("deviceProtocols"); list != w->end() && list->is_array())
    for (const json &p : *list)
      if (p.is_object()) names.push_back(rdcstr(p.value("protocol", std::string())));
  return names;
}

void copyCaptureFromRemote(const json &server, const std::string &remotePath, const std::string &localPath) {
  if (server.is_object() && server.value("copyFromRemoteFails", false)) return;
  std::error_code ec;
  // Copy errors are ignored, so a missing remote file leaves the local path unwritten.
  std::filesystem::copy_file(filePath(remotePath), filePath(localPath), std::filesystem::copy_options::overwrite_existing, ec);
  // A transfer that takes long: the file is there while the call goes on.
  if (server.is_object() && server.value("copyFromRemoteHold", false)) {
    trace("CopyCaptureFromRemote wrote " + localPath);
    // The call blocks for a full minute after writing the file.
    std::this_thread::sleep_for(std::chrono::minutes(1));
  }
  // A transfer that lasts until the test has done what it does meanwhile.
  if (server.is_object() && server.contains("copyFromRemoteHoldUntil")) {
    trace("CopyCaptureFromRemote wrote " + localPath);
    const std::filesystem::path release = filePath(server.value("copyFromRemoteHoldUntil", std::string()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The loop polls every 5 ms until the release file exists or a minute has passed.
    while (!std::filesystem::exists(release, ec) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace standin
