/*
 * Builds a snapshot of a process from /proc: per thread, its CPU time, migrations and switches
 * under a name made of its comm and its rank among thread ids, plus the process's anonymous huge
 * pages and heap start. print matches two snapshots' threads by that name and reports the change
 * per request.
 */
#include "sched_snapshot.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace bench {

SchedSnapshot SchedSnapshot::of(int pid) {
  SchedSnapshot s;
  const std::string root = "/proc/" + std::to_string(pid);
  std::vector<long> tids;
  if (DIR *d = opendir((root + "/task").c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') tids.push_back(std::strtol(e->d_name, nullptr, 10));
    closedir(d);
  }
  std::sort(tids.begin(), tids.end());
  for (size_t k = 0; k < tids.size(); k++) {
    const std::string task = root + "/task/" + std::to_string(tids[k]);
    std::ifstream commFile(task + "/comm");
    std::string name;
    std::getline(commFile, name);
    name += '#';  // threads start in the same order in every process
    name += std::to_string(k);
    Thread t{name};
    std::ifstream sched(task + "/sched");
    std::string line;
    // Sets to from the number after the colon when the line starts with key. In the sched file,
    // se.sum_exec_runtime is already in milliseconds, so it goes to cpuMs unscaled.
    auto value = [&](const char *key, double &to) {
      if (line.rfind(key, 0) != 0) return;
      const size_t colon = line.find(':');
      if (colon != std::string::npos) to = std::strtod(line.c_str() + colon + 1, nullptr);
    };
    double cpu = 0, mig = 0, vol = 0, invol = 0;
    while (std::getline(sched, line)) {
      value("se.sum_exec_runtime", cpu);
      value("se.nr_migrations", mig);
      value("nr_voluntary_switches", vol);
      value("nr_involuntary_switches", invol);
    }
    t.cpuMs = cpu;
    t.migrations = long(mig);
    t.voluntary = long(vol);
    t.involuntary = long(invol);
    bool merged = false;
    for (Thread &o : s.threads)
      if (o.name == t.name) {
        o.cpuMs += t.cpuMs;
        o.migrations += t.migrations;
        o.voluntary += t.voluntary;
        o.involuntary += t.involuntary;
        merged = true;
      }
    // A thread whose name is already present is summed into that entry instead of being added
    // again.
    if (!merged) s.threads.push_back(t);
  }
  std::ifstream rollup(root + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.rfind("AnonHugePages:", 0) == 0) s.anonHugeKiB = std::strtol(line.c_str() + 14, nullptr, 10);
  std::ifstream maps(root + "/maps");
  while (std::getline(maps, line))
    if (line.find("[heap]") != std::string::npos) s.heapStart = std::strtoul(line.c_str(), nullptr, 16);
  return s;
}

void SchedSnapshot::print(const char *who, const SchedSnapshot &before, int count) const {
  // The offset into a 2 MiB-aligned region, in KiB: a heap at 0x300000 gives 0x100000 bytes, so
  // 1024 KiB.
  std::printf("  %s: heap at 0x%lx (%lu KiB into its 2 MiB page), huge pages %ld KiB;", who, heapStart,
              (heapStart % (2ul << 20)) >> 10, anonHugeKiB);
  for (const Thread &t : threads) {
    Thread b;
    // A thread absent from before keeps zeros, so its whole totals count as the change.
    for (const Thread &o : before.threads)
      if (o.name == t.name) b = o;
    const double cpu = t.cpuMs - b.cpuMs;
    // Skips threads under 50 ns of CPU a request that did not migrate; with count 30 the threshold
    // is 0.0015 ms in all.
    if (cpu < 0.05 * count / 1000.0 && t.migrations == b.migrations) continue;
    std::printf(" %s %.3f ms cpu, %.3f migrations, %.2f+%.2f switches a request;", t.name.c_str(), cpu / count,
                double(t.migrations - b.migrations) / count, double(t.voluntary - b.voluntary) / count,
                double(t.involuntary - b.involuntary) / count);
  }
  std::printf("\n");
}

}  // namespace bench
