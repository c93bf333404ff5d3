// Loading a shared library at run time, and the process's library search and
// working directories. Implemented per platform (dynlib_posix.cpp, dynlib_win.cpp).
#pragma once

#include <string>

namespace platform {

using LibraryHandle = void *;

// The narrow-character load (LoadLibraryA on Windows): path's bytes unchanged.
// Returns null on failure and sets lastError to the system's error number and
// reason to the loader's own text of the failure, where the system has one
// (empty where it gives only the number).
LibraryHandle loadLibrary(const std::string &path, unsigned long &lastError, std::string &reason);
void *findSymbol(LibraryHandle lib, const char *name);
void freeLibrary(LibraryHandle lib);

// The directory later library loads search first: setLibrarySearchDirectory
// through the wide-character call with dir converted from UTF-8,
// setLibrarySearchDirectoryBytes through the narrow one with dir's bytes
// unchanged. No-ops on POSIX: the library is loaded by its full path, and dlopen
// has no per-process search directory.
void setLibrarySearchDirectory(const std::string &dir);
void setLibrarySearchDirectoryBytes(const std::string &dir);

// Changes the process's working directory (dir is UTF-8); the result is
// deliberately not reported.
void setWorkingDirectory(const std::string &dir);

}  // namespace platform
