#include "service_paths.h"

#include <cstdlib>

namespace tavrix_test {

namespace {
std::string fromEnvironment(const char *name, const char *fallback) {
  const char *value = std::getenv(name);
  // An empty variable counts as unset.
  return value && *value ? value : fallback;
}
}  // namespace

std::string binaryPath() { return fromEnvironment("TAVRIX_TEST_SERVICE", TAVRIX_BINARY); }
std::string standinPath(const std::string &variant) {
  return fromEnvironment("TAVRIX_TEST_STANDIN_ROOT", TAVRIX_STANDIN_ROOT) + "/" + variant + "/renderdoc.dll";
}
std::string serviceLauncher() { return fromEnvironment("TAVRIX_TEST_LAUNCHER", ""); }
bool serviceIsWindowsBuild() {
  const std::string b = binaryPath();
  // For example, "svc.exe" counts as the Windows build and "svc" does not.
  return b.size() > 4 && b.compare(b.size() - 4, 4, ".exe") == 0;
}

std::string serviceSeesPath(const std::filesystem::path &p) {
  std::string text = p.string();
  if (!serviceIsWindowsBuild()) return text;
  // wine's drive Z: is the root of the Linux file system.
  for (char &c : text)
    if (c == '/') c = '\\';
  // "/tmp/x" becomes "Z:\tmp\x"; a relative path gets no drive.
  return text.empty() || text[0] != '\\' ? text : "Z:" + text;
}
std::filesystem::path localPathOf(std::string servicePath) {
  if (!serviceIsWindowsBuild()) return servicePath;
  for (char &c : servicePath)
    if (c == '\\') c = '/';
  // "Z:\tmp\x" becomes "/tmp/x".
  if (servicePath.rfind("Z:", 0) == 0 || servicePath.rfind("z:", 0) == 0) return servicePath.substr(2);
  const char *prefix = std::getenv("WINEPREFIX");
  const std::string root = prefix ? prefix : std::string(std::getenv("HOME")) + "/.wine";
  return root + "/drive_c" + servicePath.substr(2);
}

std::string fixturePath(const std::string &name) { return std::string(TAVRIX_FIXTURES) + "/" + name; }

std::vector<std::string> serviceTmpdirEnv(const std::filesystem::path &dir) {
  if (serviceIsWindowsBuild()) return {};
  return {"TMPDIR=" + dir.string()};
}

}  // namespace tavrix_test
