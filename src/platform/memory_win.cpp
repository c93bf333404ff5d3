// No heap tuning on Windows. glibc is told to keep freed megabytes for the next
// preview; the Windows heap has no such setting: blocks above about 512 KiB are
// always mapped on their own and unmapped when freed, and HeapSetInformation
// offers only the low-fragmentation heap (on by default) and termination on
// corruption. The C runtime's malloc is that heap, so there is nothing to set.
#include "platform/memory.h"

namespace platform {

// Large pages on Windows need the "lock pages in memory" privilege and
// VirtualAlloc of their own; the heap has no such mode.
void useHugePagesForLargeBuffers() {}

void keepFreedMemoryForReuse() {}

}  // namespace platform
