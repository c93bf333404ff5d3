// Process-wide tuning of the heap. Implemented per platform (memory_posix.cpp).
#pragma once

namespace platform {

// Images pass through several buffers of megabytes in each request. Freed
// memory stays with the process for the next request instead of going back to
// the system and being faulted in again, which costs more than the work done on
// it. Called once at start, before anything is allocated in earnest.
void keepFreedMemoryForReuse();

}  // namespace platform
