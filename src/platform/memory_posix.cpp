#include "platform/memory.h"

#include <malloc.h>

namespace platform {

void keepFreedMemoryForReuse() {
  // Blocks up to 64 MB come from the heap (an RGBA8 image of 4096 x 4096 fits),
  // and up to 256 MB of free heap is kept rather than trimmed.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace platform
