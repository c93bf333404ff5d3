// Initialisation, version and shutdown.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"

json handleInit(int id, const json &params);
json handleGetVersion(int id);
json handleShutdown(int id);

// One-line description of a directory's entries, at most maxNames of them.
std::string directorySnapshot(const std::string &dir, uint64_t maxNames);
std::string currentWorkingDirectoryString();
