// What the scheduler and the memory manager did to a process, for telling a
// slow process from a slow machine: per thread (by name) its CPU time,
// migrations between cores and switches, from /proc/<pid>/task/*/sched; the
// process's huge pages (smaps_rollup) and where its main heap starts (maps).
// Threads are told apart by name and by their place in the order of thread ids.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct SchedSnapshot {
  struct Thread {
    std::string name;
    double cpuMs = 0;
    long migrations = 0, voluntary = 0, involuntary = 0;
  };
  std::vector<Thread> threads;
  long anonHugeKiB = -1;
  unsigned long heapStart = 0;

  static SchedSnapshot of(int pid);

  // One line of what changed from before to this, per request of count.
  void print(const char *who, const SchedSnapshot &before, int count) const;
};

}  // namespace bench
