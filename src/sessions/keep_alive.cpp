// Keep-alive threads of remote-server connections (sessions/remote_server.h).
//
// The body runs on its own thread and owns nothing: the connection is
// borrowed (shut down only after the thread was joined), the run flag, call
// lock and health flag are the session's. It catches everything: a failure
// raised by Ping, the clock or the output writer is one more failed ping, so
// it never ends the process.
#include <chrono>
#include <cstdio>
#include <optional>

#include "core/convert.h"
#include "core/envelope.h"
#include "sessions/remote_call.h"
#include "sessions/remote_server.h"

namespace {

constexpr auto kPingInterval = std::chrono::seconds(1);

struct KeepAlive {
  IRemoteServer *connection;
  std::atomic<bool> &runFlag;
  std::mutex &callLock;
  const char *label;
  std::atomic<bool> *healthFlag;
  std::optional<std::string> url;  // a copy taken at the start
};

void reportPingFailure(const KeepAlive &k, const std::string &message) {
  std::fprintf(stderr, "[tavrix] %s keep-alive ping failed: %s\n", k.label, message.c_str());
  std::fflush(stderr);
  k.runFlag = false;
  if (k.healthFlag) k.healthFlag->store(false);
  if (!k.url) return;
  try {
    emitReplayHostDisconnected(*k.url, message);
  } catch (...) {
    // The line and the flags already tell of the loss; the client misses the note only.
  }
}

void keepAlivePingLoop(const KeepAlive &k, StoppableThread &self) {
  std::string failure;
  try {
    for (;;) {
      if (!k.runFlag) return;
      std::optional<ResultDetails> pinged =
          callRemote(k.callLock, k.connection, [&](IRemoteServer *remote) -> std::optional<ResultDetails> {
            if (!k.runFlag) return std::nullopt;  // stopped while waiting for the lock
            return remote->Ping();
          });
      if (!pinged) return;
      if (pinged->code != 0) {
        failure = resultMessage(*pinged);
        break;
      }
      self.waitStep(kPingInterval);
    }
  } catch (const std::exception &e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  try {
    reportPingFailure(k, failure);
  } catch (...) {
    k.runFlag = false;
    if (k.healthFlag) k.healthFlag->store(false);
  }
}

}  // namespace

void startRemoteKeepAlive(IRemoteServer *connection, std::atomic<bool> &runFlag, StoppableThread &thread,
                          std::mutex &callLock, const char *label, std::atomic<bool> *healthFlag,
                          const std::string *url) {
  if (!connection) return;
  thread.stop();  // joins a thread that ended by itself after a failed ping
  runFlag = true;
  if (healthFlag) healthFlag->store(true);
  KeepAlive k{connection, runFlag, callLock, label, healthFlag,
              url ? std::optional<std::string>(*url) : std::nullopt};
  thread.start([k, &thread] { keepAlivePingLoop(k, thread); });
}

void emitReplayHostDisconnected(const std::string &url, const std::string &error) {
  writeJsonLine({{"method", "replayHostDisconnected"}, {"params", {{"error", error}, {"url", url}}}});
}
