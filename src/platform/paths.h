// Paths from the client reach the system as C strings, which end at the first
// NUL: a path holding one would name another file than the one asked for. Such
// a path names no file, and every use of a client's path by the service asks
// these helpers, so it is answered as a path that does not exist.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

inline bool namesNoFile(const std::string &path) { return path.find('\0') != std::string::npos; }

// std::filesystem::exists, false for a path that names no file. The first form
// raises as exists does on errors other than "not there".
inline bool pathExists(const std::string &path) { return !namesNoFile(path) && std::filesystem::exists(path); }
inline bool pathExists(const std::string &path, std::error_code &ec) {
  ec.clear();
  return !namesNoFile(path) && std::filesystem::exists(path, ec);
}

}  // namespace platform
