// Paths from the client are UTF-8 text. They reach the file system through
// these helpers: on Windows as UTF-16, never through the ANSI code page.
//
// Paths from the client also reach the system as C strings, which end at the
// first NUL: a path holding one would name another file than the one asked for.
// Such a path names no file (on Windows neither does text that is not UTF-8),
// and every use of a client's path by the service asks namesNoFile, so it is
// answered as a path that does not exist. Implemented per platform
// (paths_posix.cpp, paths_win.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

bool namesNoFile(const std::string &path);

// A path that names something other than a regular file: a folder, a FIFO, a
// device (on Windows also a pipe, a name Windows keeps for a device in every
// folder, such as COM1, NUL or aux.rdc, and, by its form alone and never
// opened, a path in the device namespace such as \\.\NUL or \\.\pipe\x, a
// \\?\ path that names a device such as \\?\NUL, and a server or share
// itself, such as \\server\share). Reading one may wait for ever, so a
// client's path that must name a file to read is answered as one that names
// no file. False for a regular file and for a path that names nothing.
bool namesOtherThanFile(const std::string &path);

// The same test of the path's own entry, a link at its end not followed: also
// true for a symbolic link (on Windows any reparse point), whatever it leads
// to. For a path the service is to put a file at: renaming onto it replaces
// the entry, whatever it is. (Wine shows a host's symbolic link as what it
// leads to, a dangling one as nothing.)
bool entryIsOtherThanFile(const std::string &path);

// Makes the folder a file at path is to go in, with its missing ancestors; an
// existing folder is no failure, nor a path without a folder to make: none
// named, a root (on Windows C:\, C:, \\server\share\, \\?\C:\), or on
// Windows a path that namesOtherThanFile by its form alone, which the caller's
// own test of the path then refuses. std::filesystem's Windows build takes
// \\.\ and \\?\ for folder names, and crashes making \\.\'s. The file
// system's failure otherwise. namesNoFile paths are not passed in.
std::error_code makeParentFolders(const std::string &path);

// The file-system path of UTF-8 text, and back. namesNoFile paths are not
// passed in; on Windows an invalid sequence would become U+FFFD.
std::filesystem::path pathFromUtf8(const std::string &utf8);
std::string pathToUtf8(const std::filesystem::path &path);

// std::filesystem::exists, false for a path that names no file. The first form
// raises as exists does on errors other than "not there".
bool pathExists(const std::string &path);
bool pathExists(const std::string &path, std::error_code &ec);

// std::fopen of a UTF-8 path; null for a path that names no file.
std::FILE *openFile(const std::string &path, const char *mode);

// Moves the file at from to to, taking the place of a file already there
// (rename(2); on Windows MoveFileExW with MOVEFILE_REPLACE_EXISTING, as a plain
// rename there refuses an existing target). False on failure.
bool replaceFile(const std::string &from, const std::string &to);

// A directory the process made for itself, with what tells it from anything
// later put at its path: the file system's identity of it (device and inode;
// on Windows the volume's serial number and the file index).
struct PrivateDirectory {
  std::string path;  // UTF-8
  uint64_t volume = 0;
  uint64_t file = 0;
};

// A new directory under the system temporary directory that only the current
// user may enter, list or write in (POSIX mode 0700; on Windows an access list
// naming that user alone). Raises std::runtime_error on failure.
PrivateDirectory makePrivateTempDirectory(const std::string &namePrefix);

// True while dir.path still names that very directory, not a link to it or to
// anything else nor whatever took its place, and (POSIX) it is still owned by
// the user with mode 0700. Someone who may write in the temporary directory can
// rename a directory there away and put a link in its place.
bool isStillPrivateDirectory(const PrivateDirectory &dir);

}  // namespace platform
