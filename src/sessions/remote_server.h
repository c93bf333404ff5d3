// Remote-server connections, shared by the replay host and remote live capture.
//
// connectRemoteServer(url, &connection) -> failure message or nothing
//   Connects to the remote server at url. A plain url is tried once. A url
//   whose protocol (the text before "://") has a device protocol controller is
//   tried 20 times, 500 ms apart; when the last refusal was a network failure
//   the controller is asked to start the server (status notes "Starting or
//   reusing remote server on device..." and "Connecting to remote server...")
//   and it is tried 20 times more. No message: the caller owns the new
//   connection. A message: connection is null, and every object a failed
//   attempt returned was shut down. Changes no session state. Request thread;
//   takes no lock.
//
// startRemoteKeepAlive(connection, runFlag, thread, callLock, label, healthFlag, url)
//   Starts the keep-alive of a connection on thread: it pings once at once,
//   then once a second while runFlag is set, each Ping through callRemote with
//   callLock. The first failed ping (a failure raised by Ping counts as one)
//   writes "[tavrix] <label> keep-alive ping failed: <message>", clears runFlag
//   and, when given, healthFlag; with a url it sends replayHostDisconnected
//   with the url as it was at the start. The thread then ends by itself and is
//   joined by the next start or stop. Does nothing for a null connection. Sets
//   runFlag, and healthFlag when given. The replay host passes "replay host",
//   its health flag and its url; a live session "live target", null, null.
//   Stopping (thread.stop(), which clears runFlag and joins) may wait for the
//   rest of a one-second step; never stop while holding callLock.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/stoppable_thread.h"
#include "replay/remote.h"

// A failure's message only: each caller answers with a code and words of its own.
std::optional<std::string> connectRemoteServer(const std::string &url, IRemoteServer **out);

// The text before the first "://", empty when there is none.
std::string protocolFromUrl(const std::string &url);

void startRemoteKeepAlive(IRemoteServer *connection, std::atomic<bool> &runFlag, StoppableThread &thread,
                          std::mutex &callLock, const char *label, std::atomic<bool> *healthFlag,
                          const std::string *url);

// {"method":"replayHostDisconnected","params":{"error":error,"url":url}}.
void emitReplayHostDisconnected(const std::string &url, const std::string &error);
