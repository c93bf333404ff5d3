/*
 * Makes file-system nodes that are not plain files for tests, and lists Windows path forms a
 * service might be handed. specialNodes picks the node kinds, adding the character device only for
 * root and recording why in the caller's skipped list. makeSpecialNode creates one kind under a
 * folder, putting any link target beside it as "<name>.target". lookAtNode reports type, device,
 * inode and link details without following links. windowsPathForms and incomingFilesIn list path
 * forms and leftover ".incoming" files.
 */
#include "special_nodes.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "service_paths.h"

namespace tavrix_test {

namespace fs = std::filesystem;

namespace {

// errno must still hold the failing call's code, so call it right after that call.
[[noreturn]] void fail(const std::string &what, const fs::path &path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// The path with its terminating NUL (size()+1 is copied) must fit sun_path; otherwise it throws
// before any socket exists.
void makeSocket(const fs::path &path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) fail("socket for", path);
  // The node stays after the socket is closed.
  const bool bound = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
  // The descriptor is closed before bind's result is checked, so it does not leak on failure.
  close(fd);
  if (!bound) fail("bind", path);
}

}  // namespace

// Six kinds always; skipped is appended to, never cleared.
std::vector<SpecialNode> specialNodes(std::vector<std::string> &skipped) {
  std::vector<SpecialNode> nodes = {{NodeKind::Fifo, "fifo"},
                                    {NodeKind::Socket, "socket"},
                                    {NodeKind::Folder, "folder"},
                                    {NodeKind::LinkToFile, "link-to-file"},
                                    {NodeKind::LinkToFifo, "link-to-fifo"},
                                    {NodeKind::DanglingLink, "dangling-link"}};
  if (geteuid() == 0)
    nodes.push_back({NodeKind::CharDevice, "null-device"});
  else
    skipped.push_back("the character device case: making one (mknod) needs root");
  return nodes;
}

// Example: the name "link-to-file" makes "link-to-file.target" and then the link to it. The
// dangling link points at a target that is never made.
void makeSpecialNode(const fs::path &dir, const SpecialNode &node) {
  const fs::path path = dir / node.name;
  const fs::path target = dir / (std::string(node.name) + ".target");
  switch (node.kind) {
    case NodeKind::Fifo:
      if (mkfifo(path.c_str(), 0600) != 0) fail("mkfifo", path);
      break;
    case NodeKind::Socket:
      makeSocket(path);
      break;
    case NodeKind::Folder:
      // Unlike the calls above, create_directory throws filesystem_error on failure, and only
      // returns false when the folder already exists.
      fs::create_directory(path);
      break;
    case NodeKind::CharDevice:  // a twin of /dev/null
      if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) fail("mknod", path);
      break;
    case NodeKind::LinkToFile:
      // The temporary stream closes at the end of the statement, so the target is written before
      // the link is made.
      std::ofstream(target, std::ios::binary) << "the link's target";
      fs::create_symlink(target, path);
      break;
    case NodeKind::LinkToFifo:
      if (mkfifo(target.c_str(), 0600) != 0) fail("mkfifo", target);
      fs::create_symlink(target, path);
      break;
    case NodeKind::DanglingLink:
      fs::create_symlink(target, path);
      break;
  }
}

// lstat describes a link itself rather than what it leads to. A path that cannot be looked at
// gives a default NodeLook.
NodeLook lookAtNode(const fs::path &path) {
  NodeLook look;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return look;
  look.type = st.st_mode & S_IFMT;
  look.device = st.st_dev;
  look.inode = st.st_ino;
  if (S_ISLNK(st.st_mode)) {
    look.linkTarget = fs::read_symlink(path).string();
    std::error_code ec;
    // is_regular_file follows the link, and the error code keeps a dangling link or a FIFO target
    // from throwing; only a link to a regular file has its bytes read.
    if (fs::is_regular_file(path, ec)) {
      std::ifstream in(path, std::ios::binary);
      look.targetBytes.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  return look;
}

// The four outside forms are always listed. COM1 is added only when WINEPREFIX is set and the
// prefix has no com1 entry; otherwise the reason goes to skipped.
std::vector<WindowsPathCase> windowsPathForms(const fs::path &dir, const std::string &name,
                                              std::vector<std::string> &skipped) {
  std::vector<WindowsPathCase> cases;
  for (const char *outside : {"\\\\.\\NUL", "\\\\.\\pipe\\x", "\\\\?\\NUL", "\\\\server\\x"})
    cases.push_back({WindowsPathForm::Outside, outside});
  const char *prefix = std::getenv("WINEPREFIX");
  std::error_code ec;
  const fs::path port = prefix ? fs::path(prefix) / "dosdevices" / "com1" : fs::path();
  // An error from exists is treated like an existing entry, so anything unsure is skipped. If
  // read_symlink fails, the message names an empty target.
  if (!prefix)
    skipped.push_back("\\\\.\\COM1: no WINEPREFIX, so where wine's COM1 leads is unknown");
  else if (fs::exists(port, ec) || ec)
    skipped.push_back("\\\\.\\COM1: the wine prefix's COM1 leads to " + fs::read_symlink(port, ec).string() +
                      ", a device of this machine");
  else
    cases.push_back({WindowsPathForm::Outside, "\\\\.\\COM1"});
  cases.push_back({WindowsPathForm::LongPath, "\\\\?\\" + serviceSeesPath(dir) + "\\ok\\" + name});
  cases.push_back({WindowsPathForm::Share, "\\\\server\\share\\" + name});
  return cases;
}

// Only the folder's own entries are listed, in no set order, by name, with ".incoming" anywhere in
// the name. directory_iterator throws when the folder cannot be opened.
std::vector<std::string> incomingFilesIn(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find(".incoming") != std::string::npos)
      names.push_back(entry.path().filename().string());
  return names;
}

}  // namespace tavrix_test
