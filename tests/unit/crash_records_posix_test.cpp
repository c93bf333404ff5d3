// Crash records from signals: the exception record each fatal signal becomes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ucontext.h>

#include "platform/crash_posix.h"

#if defined(__x86_64__)
// Runs on x86-64 only, since the test fills REG_RIP and REG_ERR. For memory faults, bit 1 (write)
// and bit 4 (instruction fetch) of the page-fault error code choose type 1 or 8, otherwise 0
// (read), and si_addr becomes the target. Other signals carry the signal number and si_code, with
// SI_TKILL's -6 seen as 0xFFFFFFFA.
TEST(CrashRecords, SignalsBecomeExceptionRecords) {
  struct Case {
    int signo;
    int siCode;
    long long pageFaultError;
    uint32_t code;
    uintptr_t param0;
    uintptr_t param1;
  } cases[] = {
      {SIGSEGV, SEGV_ACCERR, 0x5, 0xC0000005, 0, 0x1000},   // user read of a protected page
      {SIGSEGV, SEGV_MAPERR, 0x6, 0xC0000005, 1, 0x1000},   // user write to an unmapped page
      {SIGSEGV, SEGV_ACCERR, 0x15, 0xC0000005, 8, 0x1000},  // instruction fetch
      {SIGBUS, BUS_ADRERR, 0x4, 0xC0000005, 0, 0x1000},
      {SIGILL, ILL_ILLOPN, 0, 0xC000001D, SIGILL, ILL_ILLOPN},
      {SIGFPE, FPE_INTDIV, 0, 0xC0000094, SIGFPE, FPE_INTDIV},
      {SIGFPE, FPE_INTOVF, 0, 0xC0000095, SIGFPE, FPE_INTOVF},
      {SIGFPE, FPE_FLTINV, 0, 0xC0000090, SIGFPE, FPE_FLTINV},
      {SIGTRAP, TRAP_BRKPT, 0, 0x80000003, SIGTRAP, TRAP_BRKPT},
      {SIGABRT, SI_TKILL, 0, 0x40000015, SIGABRT, 0xFFFFFFFA},
  };
  for (const Case &c : cases) {
    siginfo_t info{};
    info.si_signo = c.signo;
    info.si_code = c.siCode;
    info.si_addr = reinterpret_cast<void *>(0x1000);
    ucontext_t uc{};
    // The record's address must come from the saved instruction pointer.
    uc.uc_mcontext.gregs[REG_RIP] = 0x401234;
    uc.uc_mcontext.gregs[REG_ERR] = c.pageFaultError;
    platform::ExceptionRecord r = platform::exceptionRecordFromSignal(c.signo, info, &uc);
    SCOPED_TRACE(c.signo);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.address, 0x401234u);
    EXPECT_EQ(r.flags, 0u);
    ASSERT_EQ(r.numberParameters, 2u);
    EXPECT_EQ(r.information[0], c.param0);
    EXPECT_EQ(r.information[1], c.param1);
  }
  siginfo_t info{};
  info.si_addr = reinterpret_cast<void *>(0x2000);
  // Without a ucontext there is no instruction pointer and no error code. The address is then 0
  // and the access counts as a read, but si_addr still gives the target.
  platform::ExceptionRecord noContext = platform::exceptionRecordFromSignal(SIGSEGV, info, nullptr);
  EXPECT_EQ(noContext.address, 0u);
  EXPECT_EQ(noContext.information[0], 0u);
  EXPECT_EQ(noContext.information[1], 0x2000u);
}
#endif
