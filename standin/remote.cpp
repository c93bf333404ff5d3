// The stand-in's remote servers and device protocols, all answered from the
// world file's "remoteServers" and "deviceProtocols" (docs/standin/remote.md).
// No network is touched: a url means only what the world says of it.
//
// Every call on a connection is checked against the others on the same
// connection: two at once are traced as an "ANOMALY overlapping calls" line,
// which the tests look for. "callDelayMs" widens each call so an overlap shows.
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "capture.h"
#include "host.h"
#include "live.h"
#include "replay.h"
#include "replay/entry_points.h"
#include "remote.h"
#include "standin.h"

namespace standin {

namespace {

// What the library remembers of a url across connections.
struct UrlState {
  // Raised before the acceptance check, so refused attempts count too and the first connection
  // gets serial 1.
  int attempts = 0;         // connection attempts so far
  // Under "needsStart", acceptAfter and acceptFirst count only attempts after this snapshot: three
  // attempts before the start leave 3 here, so the next attempt counts as 1.
  int attemptsAtStart = 0;  // attempts made before a device started the server
  bool started = false;     // a device's StartRemoteServer started it
  size_t copies = 0;        // CopyCaptureToRemote calls so far
};

// Guards g_urls and g_remoteFiles; never held across a delay, a file read or runStartSetting.
std::mutex g_stateLock;
std::map<std::string, UrlState> g_urls;
// Not keyed by url, so any later connection can open a copied path; a second copy to the same path
// replaces the data.
std::map<std::string, CaptureData> g_remoteFiles;  // by the path CopyCaptureToRemote returned

// The url's entry of "remoteServers"; null when the world names no such server.
json serverSetting(const std::string &url) {
  const World w = world();
  auto servers = w->find("remoteServers");
  if (servers == w->end() || !servers->is_object()) return nullptr;
  auto it = servers->find(url);
  if (it == servers->end() || !it->is_object()) return nullptr;
  return *it;
}

ResultDetails failure(const json &setting, const char *key, uint32_t code, const std::string &message) {
  // A world entry under key, read by resultFrom, replaces both the default code and the message.
  if (setting.is_object() && setting.contains(key)) return resultFrom(setting[key]);
  return ResultDetails::make(code, rdcstr(message));
}

rdcarray<rdcstr> strings(const json &setting, const char *key) {
  rdcarray<rdcstr> out;
  if (auto it = setting.find(key); it != setting.end() && it->is_array())
    for (const json &s : *it) out.push_back(rdcstr(s.get<std::string>()));
  return out;
}

std::string text(const rdcstr &s) { return std::string(s.c_str(), s.size()); }

// One connection; each call builds a Call that traces it, flags overlaps and applies
// "callDelayMs", and only ShutdownConnection deletes the object.
class StandinRemoteServer : public IRemoteServer {
 public:
  StandinRemoteServer(std::string url, int serial) : m_url(std::move(url)), m_name(m_url + "#" + std::to_string(serial)) {
    objectCreated();
  }

  void ShutdownConnection() override {
    // Shutting down during another thread's call is only traced; the object is still deleted.
    if (m_inCall.load() > 0) trace("ANOMALY ShutdownConnection on " + m_name + " during " + m_current.load());
    trace("Remote.ShutdownConnection " + m_name);
    objectReleased();
    delete this;
  }

  ResultDetails Ping() override {
    Call call(*this, "Ping");
    // Counted per connection: with "pingFailAfter": 2, pings 1 and 2 succeed and later ones fail,
    // until a new connection starts again at 1.
    int n = ++m_pings;
    const json &s = call.setting;
    bool fails = s.value("down", false) || s.value("pingFails", false) ||
                 (s.contains("pingFailAfter") && n > s.value("pingFailAfter", 0));
    if (!fails) return ResultDetails::make(0);
    // With "throw" the ping raises that text as an exception; Call's destructor still lowers the
    // in-call count.
    if (auto e = s.find("pingError"); e != s.end() && e->contains("throw"))
      throw std::runtime_error(e->value("throw", std::string()));
    return failure(s, "pingError", uint32_t(ResultCode::NetworkIOFailed), "Lost connection to " + m_url);
  }

  rdcarray<rdcstr> LocalProxies() override {
    Call call(*this, "LocalProxies");
    return strings(call.setting, "localProxies");
  }

  rdcarray<rdcstr> RemoteSupportedReplays() override {
    Call call(*this, "RemoteSupportedReplays");
    return strings(call.setting, "remoteSupportedReplays");
  }

  // "copy" lists what each call returns in turn (the last one repeats): a path
  // or {"path", "progress", "durationMs", "throw"}.
  rdcstr CopyCaptureToRemote(const rdcstr &localPath, RENDERDOC_ProgressCallback progress) override {
    Call call(*this, "CopyCaptureToRemote", text(localPath));
    size_t attempt;
    {
      std::lock_guard<std::mutex> lock(g_stateLock);
      // Taken and advanced under the lock and kept per url, so concurrent or reconnected copies
      // get successive entries.
      attempt = g_urls[m_url].copies++;
    }
    std::string local = text(localPath);
    json entry = json::object();
    if (auto list = call.setting.find("copy"); list != call.setting.end() && list->is_array() && !list->empty())
      entry = (*list)[std::min(attempt, list->size() - 1)];
    if (entry.is_string()) entry = {{"path", entry}};
    runStartSetting(entry, progress);
    // Without "path", the name after the last slash goes under /remote/, so "/tmp/a.rdc" becomes
    // "/remote/a.rdc"; with no slash, npos + 1 wraps to 0 and keeps the whole name.
    std::string remote = entry.value("path", "/remote/" + local.substr(local.rfind('/') + 1));
    // An empty "path" fails the copy before the local file is read.
    if (remote.empty()) return rdcstr();

    std::ifstream in(filePath(local), std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    // Parsing without exceptions gives a discarded value for malformed text, which is not an
    // object, so a bad or unreadable capture returns an empty path.
    json doc = json::parse(data.str(), nullptr, false);
    if (!in || !doc.is_object()) return rdcstr();
    std::lock_guard<std::mutex> lock(g_stateLock);
    // Stored once as shared constant data, which every replay later opened from this path shares.
    g_remoteFiles[remote] = std::make_shared<const json>(std::move(doc));
    return rdcstr(remote);
  }

  void CopyCaptureFromRemote(const rdcstr &remotePath, const rdcstr &localPath,
                             RENDERDOC_ProgressCallback) override {
    Call call(*this, "CopyCaptureFromRemote", text(remotePath) + " " + text(localPath));
    copyCaptureFromRemote(call.setting, text(remotePath), text(localPath));
  }

  // "openCapture" runs as a local start's setting does; a path no copy returned is not found.
  rdcpair<ResultDetails, IReplayController *> OpenCapture(uint32_t proxyId, const rdcstr &remotePath,
                                                          const ReplayOptions &opts,
                                                          RENDERDOC_ProgressCallback progress) override {
    Call call(*this, "OpenCapture",
              text(remotePath) + " proxy=" + std::to_string(proxyId) + " optimisation=" +
                  std::to_string(opts.optimisation));
    // Any other proxy id is traced as an anomaly, yet the open goes on.
    if (proxyId != 0xFFFFFFFFu) trace("ANOMALY remote OpenCapture with proxy " + std::to_string(proxyId));
    rdcpair<ResultDetails, IReplayController *> out;
    // A nonzero code here returns a null controller before the path is looked up.
    out.first = runStartSetting(call.setting.value("openCapture", json::object()), progress);
    if (out.first.code != 0) return out;
    CaptureData data;
    {
      std::lock_guard<std::mutex> lock(g_stateLock);
      if (auto it = g_remoteFiles.find(text(remotePath)); it != g_remoteFiles.end()) data = it->second;
    }
    if (!data) {
      out.first = ResultDetails::make(uint32_t(ResultCode::FileNotFound), "No such file on the remote server");
      return out;
    }
    StandinReplay *replay = new StandinReplay(data);
    // CloseCapture checks this, and Shutdown traces a remotely opened replay as an anomaly.
    replay->openedBy = this;
    out.second = replay;
    return out;
  }

  void CloseCapture(IReplayController *rend) override {
    Call call(*this, "CloseCapture");
    auto *replay = dynamic_cast<StandinReplay *>(rend);
    if (!replay || replay->openedBy != this) {
      trace("ANOMALY CloseCapture of a replay " + m_name + " did not open");
      return;
    }
    // release rather than Shutdown, so no anomaly is traced for a replay this connection opened.
    replay->release();
  }

  ExecuteResult ExecuteAndInject(const rdcstr &app, const rdcstr &, const rdcstr &,
                                 const rdcarray<EnvironmentModification> &, const CaptureOptions &) override {
    Call call(*this, "ExecuteAndInject", text(app));
    ExecuteResult r;
    json setting = call.setting.value("executeAndInject", json::object());
    r.result = resultFrom(setting);
    r.ident = setting.value("ident", 0u);
    return r;
  }

 private:
  ~StandinRemoteServer() override = default;

  // One call on the connection: traced, checked for overlap, slowed by "callDelayMs".
  struct Call {
    Call(StandinRemoteServer &server, const char *name, const std::string &args = {})
        : server(server), setting(serverSetting(server.m_url)) {
      if (!setting.is_object()) setting = json::object();
      // fetch_add returns the count before this call, so nonzero means another call on the
      // connection has not finished.
      if (server.m_inCall.fetch_add(1) > 0)
        trace("ANOMALY overlapping calls on " + server.m_name + ": " + name + " during " + server.m_current.load());
      server.m_current.store(name);
      trace(std::string("Remote.") + name + " " + server.m_name + (args.empty() ? "" : " " + args));
      // Sleeping after the count is raised widens the window in which a second call sees the
      // overlap.
      if (int ms = setting.value("callDelayMs", 0); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    // Runs on a throw too, so a failed call never leaves the count raised.
    ~Call() { server.m_inCall.fetch_sub(1); }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    StandinRemoteServer &server;
    json setting;
  };

  const std::string m_url;
  const std::string m_name;  // url#serial, as the trace names the connection
  std::atomic<int> m_inCall{0};
  // Holds the name pointers passed to Call, all string literals here, so they stay valid.
  std::atomic<const char *> m_current{""};
  std::atomic<int> m_pings{0};
};

// The "deviceProtocols" entry of a protocol; null when the world lists none.
json protocolSetting(const std::string &protocol) {
  const World w = world();
  if (auto list = w->find("deviceProtocols"); list != w->end() && list->is_array())
    for (const json &p : *list)
      if (p.is_object() && p.value("protocol", std::string()) == protocol) return p;
  return nullptr;
}

// Holds only the protocol name; each method reads its entry from the world again.
class StandinDeviceController : public IDeviceProtocolController {
 public:
  explicit StandinDeviceController(std::string protocol) : m_protocol(std::move(protocol)) {}

  rdcstr GetProtocolName() override { return rdcstr(setting().value("name", m_protocol)); }

  rdcarray<rdcstr> GetDevices() override {
    trace("Device.GetDevices " + m_protocol);
    rdcarray<rdcstr> ids;
    for (const json &d : devices()) ids.push_back(rdcstr(d.value("id", std::string())));
    return ids;
  }

  // An unknown url gives an empty object, hence an empty name, no multiple programs and supported
  // true.
  rdcstr GetFriendlyName(const rdcstr &URL) override { return rdcstr(device(text(URL)).value("name", std::string())); }
  bool SupportsMultiplePrograms(const rdcstr &URL) override {
    return device(text(URL)).value("multiplePrograms", false);
  }
  bool IsSupported(const rdcstr &URL) override { return device(text(URL)).value("supported", true); }

  // "startRemoteServer" gives the result (default success); a success, or
  // "starts": true with a failure, lets the server at the url accept connections.
  ResultDetails StartRemoteServer(const rdcstr &URL) override {
    std::string url = text(URL);
    trace("Device.StartRemoteServer " + url);
    json s = setting().value("startRemoteServer", json::object());
    ResultDetails r = resultFrom(s);
    // Marks the url started and snapshots its attempts, so "acceptAfter" and "acceptFirst" count
    // from here.
    if (r.code == 0 || s.value("starts", false)) {
      std::lock_guard<std::mutex> lock(g_stateLock);
      UrlState &st = g_urls[url];
      st.started = true;
      st.attemptsAtStart = st.attempts;
    }
    return r;
  }

 private:
  json setting() const {
    json s = protocolSetting(m_protocol);
    return s.is_object() ? s : json::object();
  }
  json devices() const {
    json d = setting().value("devices", json::array());
    return d.is_array() ? d : json::array();
  }
  // The device a url (protocol://id) or a bare id names; an empty object when none.
  json device(const std::string &urlOrId) const {
    for (const json &d : devices()) {
      std::string id = d.value("id", std::string());
      if (urlOrId == id || urlOrId == protocolName() + "://" + id) return d;
    }
    return json::object();
  }
  std::string protocolName() const { return setting().value("name", m_protocol); }

  const std::string m_protocol;
};

}  // namespace

}  // namespace standin

namespace standin {

ResultDetails createRemoteServerConnection(const std::string &url, IRemoteServer **rend) {
  json s = serverSetting(url);
  bool accept;
  int serial;
  {
    std::lock_guard<std::mutex> lock(g_stateLock);
    UrlState &st = g_urls[url];
    serial = ++st.attempts;
    // An unknown url, a "down" server or an unstarted "needsStart" server is refused.
    bool running = s.is_object() && !s.value("down", false) && (!s.value("needsStart", false) || st.started);
    int counted = st.attempts - (s.is_object() && s.value("needsStart", false) ? st.attemptsAtStart : 0);
    // With "acceptAfter": 2, counted attempts 1 and 2 are refused and later ones accepted; with
    // "acceptFirst": 1 only the first is accepted; otherwise a "refuse" member refuses all.
    if (!running) accept = false;
    else if (s.contains("acceptAfter")) accept = counted > s.value("acceptAfter", 0);
    else if (s.contains("acceptFirst")) accept = counted <= s.value("acceptFirst", 0);
    else accept = !s.contains("refuse");
  }
  ResultDetails r = accept ? ResultDetails::make(0)
                           : failure(s, "refuse", uint32_t(ResultCode::NetworkIOFailed),
                                     "Couldn't connect to remote server at " + url);
  trace("CreateRemoteServerConnection " + url + " code=" + std::to_string(r.code));
  // A refusal with "withObject": true in "refuse" still hands out a connection the caller must
  // shut down; a null rend gets none.
  bool withObject = r.code != 0 && s.is_object() && s.contains("refuse") && s["refuse"].value("withObject", false);
  if (rend && (r.code == 0 ? accept : withObject)) *rend = new StandinRemoteServer(url, serial);
  return r;
}

IDeviceProtocolController *deviceProtocolController(const std::string &protocol) {
  // Static, so each protocol's controller is made once, lives for the process and its pointer
  // stays valid.
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<StandinDeviceController>> controllers;
  trace("GetDeviceProtocolController " + protocol);
  json s = protocolSetting(protocol);
  // Checked before the cache on each call, so a missing entry or "controller": false gives null
  // even after a controller was made.
  if (!s.is_object() || !s.value("controller", true)) return nullptr;
  std::lock_guard<std::mutex> guard(lock);
  auto &c = controllers[protocol];
  if (!c) c = std::make_unique<StandinDeviceController>(protocol);
  return c.get();
}

}  // namespace standin
