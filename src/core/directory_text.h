// What the diagnostic lines on standard error say of directories. Neither
// raises: a failure is shown in the text, as "<error: ...>".
#pragma once

#include <cstdint>
#include <string>

// One-line description of a directory's entries, at most maxNames of them.
std::string directorySnapshot(const std::string &dir, uint64_t maxNames);
// The working directory, UTF-8.
std::string currentWorkingDirectoryString();
