// POSIX crash containment: the fatal signals are caught with sigaction on an
// alternate stack (so a stack overflow still gets its lines), each becomes an
// exception record, and the installed filter is called on the faulting thread.
#include <signal.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/crash.h"
#include "platform/crash_posix.h"
#include "platform/process.h"

namespace platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

std::atomic<CrashFilter> s_filter{nullptr};

// The request thread's alternate stack; other threads run the handler on their own stack.
alignas(64) char s_altStack[64 * 1024];
bool s_altStackSet = false;

void onFatalSignal(int signo, siginfo_t *info, void *ucontext) {
  ExceptionRecord record;
  ExceptionPointers pointers;
  if (info) {
    record = exceptionRecordFromSignal(signo, *info, ucontext);
    pointers.record = &record;
  }
  pointers.context = ucontext;
  if (CrashFilter filter = s_filter.load()) filter(&pointers);
  // A filter does not return; without one the signal takes its default course.
  removeRegisteredPathsNow();
  signal(signo, SIG_DFL);
  raise(signo);
}

uintptr_t accessTypeFromPageFaultError(uint64_t err) {
  if (err & 0x10) return kAccessExecute;
  if (err & 0x2) return kAccessWrite;
  return kAccessRead;
}

}  // namespace

ExceptionRecord exceptionRecordFromSignal(int signo, const siginfo_t &info, const void *ucontext) {
  ExceptionRecord r;
  uint64_t pageFaultError = 0;
#if defined(__x86_64__)
  if (ucontext) {
    const auto *uc = static_cast<const ucontext_t *>(ucontext);
    r.address = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    pageFaultError = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
  }
#else
  (void)ucontext;
#endif
  switch (signo) {
    case SIGSEGV:
    case SIGBUS:
      r.code = kExceptionAccessViolation;
      r.numberParameters = 2;
      r.information[0] = accessTypeFromPageFaultError(pageFaultError);
      r.information[1] = reinterpret_cast<uintptr_t>(info.si_addr);
      return r;
    case SIGILL:
      r.code = kExceptionIllegalInstruction;
      break;
    case SIGFPE:
      r.code = info.si_code == FPE_INTDIV   ? kExceptionIntegerDivideByZero
               : info.si_code == FPE_INTOVF ? kExceptionIntegerOverflow
                                            : kExceptionFloatInvalidOperation;
      break;
    case SIGTRAP:
      r.code = kExceptionBreakpoint;
      break;
    default:  // SIGABRT
      r.code = kExceptionFatalAppExit;
      break;
  }
  r.numberParameters = 2;
  r.information[0] = static_cast<uintptr_t>(signo);
  r.information[1] = static_cast<uint32_t>(info.si_code);
  return r;
}

void setUnhandledCrashFilter(CrashFilter filter) {
  s_filter.store(filter);
  if (!s_altStackSet) {
    stack_t ss{};
    ss.ss_sp = s_altStack;
    ss.ss_size = sizeof s_altStack;
    ss.ss_flags = 0;
    s_altStackSet = sigaltstack(&ss, nullptr) == 0;
  }
  // clang-format off
  struct sigaction sa{};
  // clang-format on
  sa.sa_sigaction = onFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int signo : kFatalSignals) sigaction(signo, &sa, nullptr);
}

void terminateProcess(uint32_t exitCode) {
  removeRegisteredPathsNow();
  _exit(static_cast<int>(exitCode));
}

void writeStandardErrorRaw(const char *data, unsigned long size) {
  while (size > 0) {
    ssize_t n = write(STDERR_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<unsigned long>(n);
  }
}

}  // namespace platform
