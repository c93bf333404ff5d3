// File-system nodes other than regular files, made by a test in its own folder
// (never in the system's /dev), and a look at one that tells whether anything
// replaced or changed it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavrix_test {

enum class NodeKind {
  Fifo,
  Socket,
  Folder,
  CharDevice,
  LinkToFile,
  LinkToFifo,
  DanglingLink
};

struct SpecialNode {
  NodeKind kind;
  const char *name;  // also the node's file name
};

// Every kind, the character device only when the process may make one (root):
// why it is missing is added to skipped.
std::vector<SpecialNode> specialNodes(std::vector<std::string> &skipped);

// Makes the node at dir / node.name; a link's target lies beside it, named
// name + ".target". Raises std::runtime_error on failure.
void makeSpecialNode(const std::filesystem::path &dir, const SpecialNode &node);

// The entry at path itself, a link at its end not followed: its type and
// identity, a link's target and the bytes of a regular file that target is.
struct NodeLook {
  mode_t type = 0;
  dev_t device = 0;
  ino_t inode = 0;
  std::string linkTarget;
  std::string targetBytes;
  bool operator==(const NodeLook &) const = default;
};
NodeLook lookAtNode(const std::filesystem::path &path);

// Windows paths by their form, for the Windows build under wine: those outside
// the file systems, which name no place a file can be (the device namespace, a
// "\\?\" path naming a device, a share itself), and two that name a file's
// place in an unusual way.
enum class WindowsPathForm {
  Outside,
  LongPath,  // "\\?\Z:\...\ok\<name>": a file in the folder ok of dir, made by none of them
  Share      // "\\server\share\<name>": a file on a share that no server serves here
};
struct WindowsPathCase {
  WindowsPathForm form;
  std::string path;  // as the client sends it
};
// "\\.\COM1" is left out, and why added to skipped, unless the wine prefix's
// COM1 leads to nothing (scripts/wine-env.sh maps it so): no test reaches a
// device of the machine.
std::vector<WindowsPathCase> windowsPathForms(const std::filesystem::path &dir, const std::string &name,
                                              std::vector<std::string> &skipped);

// Names in dir that hold ".incoming".
std::vector<std::string> incomingFilesIn(const std::filesystem::path &dir);

}  // namespace tavrix_test
