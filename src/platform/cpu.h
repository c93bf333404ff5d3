// The cores this process may run on. Implemented per platform (cpu_posix.cpp,
// cpu_win.cpp).
#pragma once

namespace platform {

// The processors the process's affinity allows (taskset, a container's cpuset,
// a job object), at least 1. Not the machine's count: threads beyond these
// only wait for a turn on them.
unsigned usableCores();

}  // namespace platform
