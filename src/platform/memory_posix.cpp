#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void keepFreedMemoryForReuse() {
  // Every buffer of the largest preview (4096 x 4096) comes from the heap: its
  // RGBA image is 64 MiB plus the allocator's header, and the base64 text and
  // the reply line of an incompressible one near 86 MiB. Up to 512 MiB of free
  // heap is kept rather than trimmed, enough for all of them at once.
  mallopt(M_MMAP_THRESHOLD, 128 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}  // namespace platform
