// POSIX paths are bytes: the client's UTF-8 text is the path as it is.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/paths.h"

namespace platform {

bool namesNoFile(const std::string &path) { return path.find('\0') != std::string::npos; }

bool namesOtherThanFile(const std::string &path) {
  struct stat st {};
  return !namesNoFile(path) && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::filesystem::path pathFromUtf8(const std::string &utf8) { return std::filesystem::path(utf8); }

std::string pathToUtf8(const std::filesystem::path &path) { return path.string(); }

bool pathExists(const std::string &path) { return !namesNoFile(path) && std::filesystem::exists(path); }

bool pathExists(const std::string &path, std::error_code &ec) {
  ec.clear();
  return !namesNoFile(path) && std::filesystem::exists(path, ec);
}

std::FILE *openFile(const std::string &path, const char *mode) {
  return namesNoFile(path) ? nullptr : std::fopen(path.c_str(), mode);
}

bool replaceFile(const std::string &from, const std::string &to) {
  return !namesNoFile(from) && !namesNoFile(to) && std::rename(from.c_str(), to.c_str()) == 0;
}

std::string makePrivateTempDirectory(const std::string &namePrefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (namePrefix + "XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))  // mode 0700
    throw std::runtime_error("cannot create a private temporary directory from " + pattern + ": " +
                             std::strerror(errno));
  return buf.data();
}

}  // namespace platform
