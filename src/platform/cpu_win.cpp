#include <windows.h>

#include <bitset>
#include <thread>

#include "platform/cpu.h"

namespace platform {

unsigned usableCores() {
  // The mask covers the process's processor group, where its threads run.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return unsigned(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

}  // namespace platform
