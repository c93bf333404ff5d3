#include "platform/memory.h"

#include <gnu/libc-version.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kHugeHeap[] = "glibc.malloc.hugetlb=1";
// Set for the second start only: "=" and the caller's GLIBC_TUNABLES, or "-"
// when it had none.
constexpr char kGiven[] = "TAVRIX_GIVEN_GLIBC_TUNABLES";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcHeap = false;  // the sanitizer's allocator takes no tunables
#else
constexpr bool kGlibcHeap = true;
#endif

// Transparent huge pages for memory that asks for them: the kernel's mode is
// "always" or "madvise", not "never".
bool kernelOffersHugePages() {
  FILE *f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  if (!f) return false;
  char mode[128] = {};
  const size_t n = std::fread(mode, 1, sizeof mode - 1, f);
  std::fclose(f);
  mode[n] = 0;
  return std::strstr(mode, "[always]") || std::strstr(mode, "[madvise]");
}

// The tunable exists from glibc 2.35 on.
bool allocatorHasTheSetting() {
  int major = 0, minor = 0;
  if (std::sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor) != 2) return false;
  return major > 2 || (major == 2 && minor >= 35);
}

}  // namespace

void useHugePagesForLargeBuffers(char **argv) {
  if (const char *given = std::getenv(kGiven)) {
    // The second start: the environment goes back to what the caller gave, so
    // the programs the service starts do not inherit the setting.
    if (given[0] == '=')
      setenv(kTunables, given + 1, 1);
    else
      unsetenv(kTunables);
    unsetenv(kGiven);
    return;
  }
  if (!kGlibcHeap || !allocatorHasTheSetting() || !kernelOffersHugePages()) return;
  const char *tunables = std::getenv(kTunables);
  if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) return;  // the caller chose
  const std::string given = tunables ? std::string("=") + tunables : std::string("-");
  const std::string wanted = tunables && *tunables ? std::string(tunables) + ":" + kHugeHeap : std::string(kHugeHeap);
  // The binary by its own path, not /proc/self/exe: the process's name is
  // taken from the path started.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = 0;
  setenv(kGiven, given.c_str(), 1);
  setenv(kTunables, wanted.c_str(), 1);
  execv(self, argv);
  // Not restarted: go on as started.
  unsetenv(kGiven);
  if (tunables)
    setenv(kTunables, given.c_str() + 1, 1);
  else
    unsetenv(kTunables);
}

void keepFreedMemoryForReuse() {
  // Every buffer of the largest preview (4096 x 4096) comes from the heap: its
  // RGBA image is 64 MiB plus the allocator's header, and the base64 text and
  // the reply line of an incompressible one near 86 MiB. Up to 512 MiB of free
  // heap is kept rather than trimmed, enough for all of them at once.
  mallopt(M_MMAP_THRESHOLD, 128 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}  // namespace platform
