// POSIX paths are bytes: the client's UTF-8 text is the path as it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/paths.h"

namespace platform {

// A NUL byte anywhere makes the path differ from its C string, so every helper below checks this
// first; empty text has no NUL and passes.
bool namesNoFile(const std::string &path) { return path.find('\0') != std::string::npos; }

namespace {

// look is stat or lstat; a path that cannot be examined (missing, not permitted) or that
// namesNoFile gives false, and a NUL path never reaches look.
bool isOtherThanFile(const std::string &path, int (*look)(const char *, struct stat *)) {
  struct stat st {};
  return !namesNoFile(path) && look(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

bool namesOtherThanFile(const std::string &path) { return isOtherThanFile(path, stat); }

bool entryIsOtherThanFile(const std::string &path) { return isOtherThanFile(path, lstat); }

std::error_code makeParentFolders(const std::string &path) {
  // parent_path of "out.png" is empty, so nothing is made and ec stays clear; for "/a/b/out.png"
  // it is "/a/b", and create_directories treats existing folders as no error.
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  return ec;
}

std::filesystem::path pathFromUtf8(const std::string &utf8) { return std::filesystem::path(utf8); }

std::string pathToUtf8(const std::filesystem::path &path) { return path.string(); }

bool pathExists(const std::string &path) { return !namesNoFile(path) && std::filesystem::exists(path); }

bool pathExists(const std::string &path, std::error_code &ec) {
  // Cleared first because a NUL path returns false without calling exists, which would otherwise
  // leave the caller's earlier error in ec.
  ec.clear();
  return !namesNoFile(path) && std::filesystem::exists(path, ec);
}

std::FILE *openFile(const std::string &path, const char *mode) {
  return namesNoFile(path) ? nullptr : std::fopen(path.c_str(), mode);
}

bool replaceFile(const std::string &from, const std::string &to) {
  // Both names are checked before rename, so neither is cut short at a NUL on its way to the
  // system.
  return !namesNoFile(from) && !namesNoFile(to) && std::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// The directory at path, opened without following a link at its end; -1 when it is none.
int openDirectoryNoFollow(const char *path, struct stat &st) {
  // O_NOFOLLOW fails the open when the last part is a symbolic link, O_DIRECTORY when it is not a
  // directory; fstat on the descriptor then describes that very entry.
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

PrivateDirectory makePrivateTempDirectory(const std::string &namePrefix) {
  // mkdtemp overwrites the six trailing X's in place, hence the copy into a writable
  // NUL-terminated buffer.
  std::string pattern = (std::filesystem::temp_directory_path() / (namePrefix + "XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))  // mode 0700
    throw std::runtime_error("cannot create a private temporary directory from " + pattern + ": " +
                             std::strerror(errno));
  struct stat st {};
  const int fd = openDirectoryNoFollow(buf.data(), st);
  if (fd < 0)
    throw std::runtime_error("cannot open the private temporary directory " + std::string(buf.data()) + ": " +
                             std::strerror(errno));
  // A umask that takes the owner's bits away would leave a directory the check below refuses.
  if ((st.st_mode & 07777) != 0700) fchmod(fd, 0700);
  close(fd);
  // Device and inode of the directory just made, which isStillPrivateDirectory compares against
  // later.
  return {buf.data(), uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool isStillPrivateDirectory(const PrivateDirectory &dir) {
  struct stat st {};
  const int fd = openDirectoryNoFollow(dir.path.c_str(), st);
  if (fd < 0) return false;
  close(fd);
  // A directory renamed away and replaced by a new one fails on its inode; a changed owner or mode
  // fails as well.
  return uint64_t(st.st_dev) == dir.volume && uint64_t(st.st_ino) == dir.file && S_ISDIR(st.st_mode) &&
         st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

}  // namespace platform
