// Containment of unhandled crashes. One process-wide filter sees every fatal
// fault of any thread as a structured exception record (code, address, flags,
// parameters), the form the service's crash lines are written from. The filter
// runs on the faulting thread, possibly on an alternate stack, with the process
// in an unknown state: it may only do async-signal-safe work and must not return.
// Implemented per platform (crash_posix.cpp, crash_win.cpp).
#pragma once

#include <cstdint>

namespace platform {

// Exception codes the records carry.
constexpr uint32_t kExceptionAccessViolation = 0xC0000005u;
constexpr uint32_t kExceptionIllegalInstruction = 0xC000001Du;
constexpr uint32_t kExceptionIntegerDivideByZero = 0xC0000094u;
constexpr uint32_t kExceptionIntegerOverflow = 0xC0000095u;
constexpr uint32_t kExceptionFloatInvalidOperation = 0xC0000090u;
constexpr uint32_t kExceptionBreakpoint = 0x80000003u;
constexpr uint32_t kExceptionFatalAppExit = 0x40000015u;  // abort()

// Access types of an access violation (parameter 0; parameter 1 is the address).
constexpr uintptr_t kAccessRead = 0;
constexpr uintptr_t kAccessWrite = 1;
constexpr uintptr_t kAccessExecute = 8;

constexpr uint32_t kMaxExceptionParameters = 15;

struct ExceptionRecord {
  uint32_t code = 0;
  uint32_t flags = 0;
  uintptr_t address = 0;  // the faulting instruction
  uint32_t numberParameters = 0;
  uintptr_t information[kMaxExceptionParameters] = {};
};

struct ExceptionPointers {
  const ExceptionRecord *record = nullptr;  // null when the platform could not describe the fault
  const void *context = nullptr;            // the platform's machine context, opaque
};

using CrashFilter = void (*)(const ExceptionPointers *pointers);

// Makes filter the handler of every unhandled crash of the process, from now on
// and in every thread. Calling it again installs it again; it is never removed.
void setUnhandledCrashFilter(CrashFilter filter);

// Ends the process at once with exitCode: no tear-down, no stream flush, no
// destructors. Async-signal-safe.
[[noreturn]] void terminateProcess(uint32_t exitCode);

// Writes bytes to standard error with the system call alone (no stdio, no locks).
// Async-signal-safe.
void writeStandardErrorRaw(const char *data, unsigned long size);

}  // namespace platform
