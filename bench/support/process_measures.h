// What /proc tells of a process a benchmark measures: the CPU time of its
// threads, its page faults, and the memory figures of its status.
#pragma once

#include <string>

namespace bench {

// CPU time in milliseconds that every thread of a process has had so far, from
// /proc/<pid>/task/*/schedstat: time on a CPU, not time waiting for one on a
// busy machine. Threads that have ended are no longer counted.
double processCpuMs(int pid);

// Minor page faults of a whole process so far, from /proc/<pid>/stat.
long processFaults(int pid);

// A figure in KiB of /proc/<pid>/status by its key, e.g. "VmRSS" (resident
// memory) or "VmHWM" (its peak); -1 when the process or the key is not there.
long processStatusKiB(int pid, const std::string &key);

}  // namespace bench
