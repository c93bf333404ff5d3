// The one way to call a remote-server connection (the replay host's or a live
// session's), from the request thread or a keep-alive thread:
//
//   ResultDetails r = callRemote(g_replayRemoteCallLock, g_replayRemote,
//                                [](IRemoteServer *remote) { return remote->Ping(); });
//
// It holds the connection's call lock for the whole call, so calls on one
// connection never overlap and no caller can forget the lock. Lock order: a
// progress callback may write a line while the call lock is held (call lock,
// then g_stdoutMutex, never the reverse). Never call while joining a
// keep-alive, and call ShutdownConnection only after the connection's
// keep-alive was stopped and joined.
#pragma once

#include <mutex>
#include <utility>

#include "replay/remote.h"

template <class Call>
decltype(auto) callRemote(std::mutex &callLock, IRemoteServer *connection, Call &&call) {
  std::lock_guard<std::mutex> lock(callLock);
  return std::forward<Call>(call)(connection);
}
