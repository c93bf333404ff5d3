// Replay-host connections: selecting, describing, pinging and dropping the
// host, the reconnect a remote replay start uses, and its keep-alive.
#include "sessions/replay_host.h"

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "sessions/remote_call.h"
#include "sessions/remote_server.h"
#include "sessions/replay_close.h"
#include "sessions/sessions.h"

// Set here from a successful connectRemoteServer, and cleared when the connection is dropped.
IRemoteServer *g_replayRemote = nullptr;
std::string g_replayRemoteUrl;
std::string g_replayRemoteCapturePath;
std::atomic<bool> g_replayRemoteHealthy{false};
std::atomic<bool> g_replayRemoteKeepAlive{false};
// Its stop callback clears the run flag, so ensureReplayRemoteKeepAlive sees the keep-alive as not
// running afterwards.
StoppableThread g_replayRemotePingThread([] { g_replayRemoteKeepAlive = false; });
std::mutex g_replayRemoteCallLock;

namespace {

// Stops and joins the keep-alive before the connection goes, so no ping can
// reach a connection that was shut down.
void dropReplayRemoteConnection() {
  g_replayRemotePingThread.stop();
  if (g_replayRemote) {
    callRemote(g_replayRemoteCallLock, g_replayRemote, [](IRemoteServer *remote) { remote->ShutdownConnection(); });
    g_replayRemote = nullptr;
  }
}

void startReplayRemoteKeepAlive() {
  startRemoteKeepAlive(g_replayRemote, g_replayRemoteKeepAlive, g_replayRemotePingThread, g_replayRemoteCallLock,
                       "replay host", &g_replayRemoteHealthy, &g_replayRemoteUrl);
}

json stringsToJson(const rdcarray<rdcstr> &list) {
  json out = json::array();
  for (const rdcstr &s : list) out.push_back(rdcToStr(s));
  return out;
}

}  // namespace

void ensureReplayRemoteKeepAlive() {
  // All four must hold. With a replay active the keep-alive stays off until the replay closes, and
  // one already running is not started twice.
  if (g_replayRemote && g_replayRemoteHealthy && !g_replay && !g_replayRemoteKeepAlive) startReplayRemoteKeepAlive();
}

void closeRemoteReplay(IReplayController *replay) {
  g_replayRemotePingThread.stop();
  callRemote(g_replayRemoteCallLock, g_replayRemote, [replay](IRemoteServer *remote) { remote->CloseCapture(replay); });
}

void clearReplayRemoteSession() {
  // The replay is closed first, while the connection it may run on still exists; false keeps the
  // keep-alive from starting again on a connection about to go.
  closeActiveReplay(false);
  dropReplayRemoteConnection();
  g_replayRemoteHealthy = false;
  // After this, currentReplayHostJson answers only connected false, and reconnectReplayRemote
  // refuses for lack of a url.
  g_replayRemoteUrl.clear();
  g_replayRemoteCapturePath.clear();
}

std::optional<std::string> reconnectReplayRemote() {
  if (g_replayRemoteUrl.empty()) return "No replay host is selected.";
  dropReplayRemoteConnection();
  g_replayRemoteCapturePath.clear();
  g_replayRemoteHealthy = false;
  IRemoteServer *connection = nullptr;
  // On failure the connection stays null and unhealthy, but the url is kept, so a later call can
  // try the same host again.
  if (std::optional<std::string> failed = connectRemoteServer(g_replayRemoteUrl, &connection)) return failed;
  g_replayRemote = connection;
  g_replayRemoteHealthy = true;
  return std::nullopt;
}

namespace {

// The replay host as the client sees it.
json currentReplayHostJson() {
  if (!g_replayRemote) return {{"connected", false}};
  // Read once, so "connected" and whether the host's lists are fetched agree even if the
  // keep-alive changes the flag meanwhile.
  const bool healthy = g_replayRemoteHealthy.load();
  json host = {{"connected", healthy}, {"url", g_replayRemoteUrl}};
  if (std::string protocol = protocolFromUrl(g_replayRemoteUrl); !protocol.empty()) host["protocol"] = protocol;
  if (healthy) {
    // Both lists are asked for under one hold of the lock, and only of a host thought healthy.
    callRemote(g_replayRemoteCallLock, g_replayRemote, [&](IRemoteServer *remote) {
      host["localProxies"] = stringsToJson(remote->LocalProxies());
      host["remoteSupportedReplays"] = stringsToJson(remote->RemoteSupportedReplays());
    });
  }
  return host;
}

}  // namespace

json setReplayHostBranch(int id, const json &params) {
  const std::string url = params::getString(params, "url");
  if (url.empty()) return makeError(id, -2, "url is required");
  // Selecting the host already connected and healthy answers its state without reconnecting. A
  // different url, or the same one while unhealthy, goes through a full clear first.
  if (g_replayRemote && url == g_replayRemoteUrl && g_replayRemoteHealthy) return makeResult(id, currentReplayHostJson());

  // Clearing closes any active replay and drops the old connection before the new one is tried, so
  // a failed connect leaves no host selected.
  clearReplayRemoteSession();
  IRemoteServer *connection = nullptr;
  if (std::optional<std::string> failed = connectRemoteServer(url, &connection))
    return makeError(id, -3, "Failed to connect replay host: " + *failed);
  g_replayRemote = connection;
  g_replayRemoteUrl = url;
  startReplayRemoteKeepAlive();
  return makeResult(id, currentReplayHostJson());
}

json getReplayHostBranch(int id) { return makeResult(id, currentReplayHostJson()); }

json pingReplayHostBranch(int id) {
  if (!g_replayRemote) return makeResult(id, currentReplayHostJson());
  ResultDetails pinged =
      callRemote(g_replayRemoteCallLock, g_replayRemote, [](IRemoteServer *remote) { return remote->Ping(); });
  if (pinged.code == 0) {
    g_replayRemoteHealthy = true;  // the keep-alive stays as it is
  } else if (g_replayRemoteHealthy.exchange(false)) {
    emitReplayHostDisconnected(g_replayRemoteUrl, resultMessage(pinged));
  }
  return makeResult(id, currentReplayHostJson());
}

json disconnectReplayHostBranch(int id) {
  clearReplayRemoteSession();
  return makeResult(id, currentReplayHostJson());
}
