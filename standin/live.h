// The stand-in's capture targets: programs on the local machine or on a remote
// device that accept target control, launching and injecting them, and their
// message scripts (docs/standin/live-capture.md).
#pragma once

#include <cstdint>
#include <string>

#include "replay/remote.h"
#include "replay/replay_types.h"
#include "standin.h"

namespace standin {

// The smallest ident above prevIdent among the url's targets; 0 when none.
uint32_t nextTargetIdent(const std::string &url, uint32_t prevIdent);

// A connection to the url's target with that ident, or null when it refuses.
ITargetControl *connectTarget(const std::string &url, uint32_t ident, const std::string &client, bool force);

// Starting a local program by its executable, or injecting a local process by
// its pid: the program's ident, or a failure.
ExecuteResult launchLocalProgram(const std::string &app, const std::string &workingDir, const std::string &cmdLine,
                                 size_t envCount, const std::string &captureTemplate, const CaptureOptions &opts,
                                 bool waitForExit);
ExecuteResult injectLocalProcess(uint32_t pid, size_t envCount, const std::string &captureTemplate,
                                 const CaptureOptions &opts, bool waitForExit);

// The protocol names of the world's "deviceProtocols", in order.
rdcarray<rdcstr> deviceProtocolNames();

// Copies a capture from the remote device's folder to the local path, unless the
// server's setting says the copy fails.
void copyCaptureFromRemote(const json &server, const std::string &remotePath, const std::string &localPath);

}  // namespace standin
