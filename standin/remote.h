// The stand-in's remote servers and device protocols (docs/standin/remote.md),
// behind the entry points that expose them.
#pragma once

#include <string>

#include "replay/remote.h"

namespace standin {

// Accepts when the world's entry for the url says so; a refusal may still hand
// out an object, which the caller must shut down.
ResultDetails createRemoteServerConnection(const std::string &url, IRemoteServer **rend);

// The protocol's controller, owned by the library; null when the world has none.
IDeviceProtocolController *deviceProtocolController(const std::string &protocol);

}  // namespace standin
