// Connecting to a remote server, with a device's server started on demand.
#include "sessions/remote_server.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/session_state.h"

namespace {

// With the 500 ms interval, 20 attempts span about 9.5 seconds of waiting.
constexpr int kDeviceAttempts = 20;
constexpr auto kAttemptInterval = std::chrono::milliseconds(500);

// Up to `attempts` connection attempts, kAttemptInterval apart. A refusal that
// still hands out an object has that object shut down.
bool attemptConnections(const std::string &url, int attempts, IRemoteServer **out, ResultDetails &last) {
  *out = nullptr;
  for (int i = 0; i < attempts; i++) {
    // There is no sleep before the first attempt, so a single attempt costs no wait.
    if (i > 0) std::this_thread::sleep_for(kAttemptInterval);
    IRemoteServer *connection = nullptr;
    last = g_dll.RENDERDOC_CreateRemoteServerConnection(rdcstr(url), &connection);
    // Success needs both a zero code and a non-null connection. last keeps the final attempt's
    // outcome for the caller's message.
    if (last.code == 0 && connection) {
      *out = connection;
      return true;
    }
    if (connection) connection->ShutdownConnection();
  }
  return false;
}

}  // namespace

std::string protocolFromUrl(const std::string &url) {
  size_t at = url.find("://");
  return at == std::string::npos ? std::string() : url.substr(0, at);
}

std::optional<std::string> connectRemoteServer(const std::string &url, IRemoteServer **out) {
  *out = nullptr;
  if (!g_dll.RENDERDOC_CreateRemoteServerConnection)
    return "RenderDoc remote server APIs are unavailable in the loaded DLL.";
  const std::string protocol = protocolFromUrl(url);
  IDeviceProtocolController *controller = nullptr;
  if (!protocol.empty() && g_dll.RENDERDOC_GetDeviceProtocolController)
    controller = g_dll.RENDERDOC_GetDeviceProtocolController(rdcstr(protocol));
  // The device list is fetched and discarded before connecting; its result is not used.
  if (controller) (void)controller->GetDevices();

  ResultDetails last;
  if (attemptConnections(url, controller ? kDeviceAttempts : 1, out, last)) return std::nullopt;
  const std::string lastMessage = resultMessage(last);
  // Without a controller there is no server to start, so the last refusal's message is the answer.
  if (!controller) return lastMessage;
  // Only a network I/O failure leads to starting the server. Any other refusal is logged and
  // returned as is.
  if (last.code != uint32_t(ResultCode::NetworkIOFailed)) {
    std::fprintf(stderr, "[tavrix] Not calling StartRemoteServer(%s) because CreateRemoteServerConnection returned %s\n",
                 url.c_str(), lastMessage.c_str());
    return lastMessage;
  }

  emitStatusNote("Starting or reusing remote server on device...");
  ResultDetails started = controller->StartRemoteServer(rdcstr(url));
  // A failed start is logged but does not stop the attempt; the connection is still retried.
  if (started.code != 0)
    std::fprintf(stderr, "[tavrix] StartRemoteServer(%s) returned %s; retrying connection anyway\n", url.c_str(),
                 resultMessage(started).c_str());
  emitStatusNote("Connecting to remote server...");
  if (attemptConnections(url, kDeviceAttempts, out, last)) return std::nullopt;
  // When both the start and the retries failed, the two messages are joined as "start message;
  // connect message".
  return started.code != 0 ? resultMessage(started) + "; " + resultMessage(last) : resultMessage(last);
}
