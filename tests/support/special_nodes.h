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

// Names in dir that hold ".incoming".
std::vector<std::string> incomingFilesIn(const std::filesystem::path &dir);

}  // namespace tavrix_test
