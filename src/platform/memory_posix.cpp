#include "platform/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcHeap = false;  // the sanitizer's allocator has its own heap
#else
constexpr bool kGlibcHeap = true;
#endif

constexpr uintptr_t kHugePage = 2u << 20;
// Address space, not memory: the heap's top is moved this far once, untouched,
// so that the buffers of the first large requests land on marked pages.
// Below keepFreedMemoryForReuse's mmap threshold, so that it comes from the heap.
constexpr size_t kMarkedHeap = 120u << 20;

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

}  // namespace

void useHugePagesForLargeBuffers() {
  if (!kGlibcHeap || !kernelOffersHugePages()) return;
  // The main heap grows by brk and, with the thresholds of
  // keepFreedMemoryForReuse, never gives its top back: a large block taken and
  // freed once leaves that much untouched heap above the used part, and marking
  // it makes each first touch fault in 2 MiB instead of 4 KiB. Pages never
  // touched stay unbacked, so idle memory does not grow.
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  void *block = std::malloc(kMarkedHeap);
  if (!block) return;
  std::free(block);
  const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
  if (after <= from + kHugePage) return;  // the block came from elsewhere
  madvise(reinterpret_cast<void *>(from), (after - from) & ~(kHugePage - 1), MADV_HUGEPAGE);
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
