// POSIX detail of crash containment: how a fatal signal becomes an exception
// record. Separate from crash_posix.cpp so the mapping can be checked on its own.
#pragma once

#include <signal.h>

#include "platform/crash.h"

namespace platform {

// SIGSEGV and SIGBUS become access violations: the access type from the x86-64
// page-fault error bits (write bit 1, instruction fetch bit 4) and the fault
// address from the signal. Other signals get their own code and the parameters
// [signal number, si_code]. The record's address is the interrupted instruction.
// ucontext may be null (address 0, access type read).
ExceptionRecord exceptionRecordFromSignal(int signo, const siginfo_t &info, const void *ucontext);

}  // namespace platform
