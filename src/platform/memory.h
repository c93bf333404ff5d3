// Process-wide tuning of the heap. Implemented per platform (memory_posix.cpp,
// memory_win.cpp).
#pragma once

namespace platform {

// The first request of a session writes megabytes of fresh heap (a reply's
// text, an image's pixels, its PNG); touched one small page at a time, that
// memory costs more in page faults than the work done on it. Where the system
// offers transparent huge pages, the heap's large free space is marked for
// them. Called once at start, after keepFreedMemoryForReuse.
void useHugePagesForLargeBuffers();

// Images pass through several buffers of megabytes in each request. Freed
// memory stays with the process for the next request instead of going back to
// the system and being faulted in again, which costs more than the work done on
// it. Called once at start, before anything is allocated in earnest.
void keepFreedMemoryForReuse();

}  // namespace platform
