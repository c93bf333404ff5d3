// Where a client finds the service and the stand-in, how a path
// reads on either side when the service is the Windows build under wine, and
// how the service's temporary directory is placed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrix_test {

// The service and the stand-in: the build's own, or those that TAVRIX_TEST_SERVICE
// and TAVRIX_TEST_STANDIN_ROOT name (the Windows build's, under wine), started
// through TAVRIX_TEST_LAUNCHER when it is set (wine).
std::string binaryPath();
std::string standinPath(const std::string &variant = "full");  // the variant's renderdoc.dll
std::string serviceLauncher();
bool serviceIsWindowsBuild();
// An absolute path as the service spells what it made of it: unchanged on
// Linux; for the Windows build under wine a drive-Z path with backslashes.
std::string serviceSeesPath(const std::filesystem::path &p);
// The other way: where a path the service names is on this machine (for the
// Windows build, wine's drive Z: or the prefix's drive C:).
std::filesystem::path localPathOf(std::string servicePath);

// Why a case is left out for the Windows build under wine.
constexpr const char *kTmpdirIsLinuxOnly =
    "Linux only: places the service's temporary directory through TMPDIR, which wine does not hand to "
    "GetTempPathW (the Windows cases find the private directory through the library's trace)";
std::string fixturePath(const std::string &name);  // a file under tests/fixtures

// The environment that places the service's temporary directory in dir:
// TMPDIR on Linux; nothing for the Windows build, which takes its folder from
// wine's registry, and for which another TMPDIR would move wine's server
// directory (Debian's wine keeps it under TMPDIR) and so start a wine server
// of its own.
std::vector<std::string> serviceTmpdirEnv(const std::filesystem::path &dir);

}  // namespace tavrix_test
