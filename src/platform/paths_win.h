// How Windows reads a path by its form alone, before any file call. Windows only.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct WindowsPathForm {
  // Nothing a file can be at: the device namespace ("\\.\NUL", "//./COM1",
  // "\\.\pipe\x", "\\.\C:\x"), a "\\?\" path that names a device
  // ("\\?\NUL", "\\?\GLOBALROOT\..."), or a server or share itself
  // ("\\server", "\\server\share", "\\?\UNC\server\share").
  bool outsideFiles = false;
  // The length of the root: "C:\" 3, "C:" 2, "\" 1, "\\server\share\",
  // "\\?\C:\", "\\?\UNC\server\share\", "\\?\Volume{...}\"; 0 for a relative path.
  size_t root = 0;
};
WindowsPathForm windowsPathForm(const std::string &path);

// The folder a file at path lies in, as the path spells it, when there is one
// beyond the root (trailing separators dropped); empty for a path in a root,
// one without a folder, and one outsideFiles.
std::string windowsFolderOf(const std::string &path);

}  // namespace platform
