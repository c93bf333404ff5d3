// The crash lines from the system's own exception records: each record is
// raised with RaiseException, taken by a vectored handler as the system hands
// it to the crash filter, mapped by the platform layer and written as lines.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/crash_win.h"
#include "sessions/replay_crash.h"

namespace {

// Only these codes are taken by the handler; any other exception goes on to the next handler
// untouched.
constexpr DWORD kTestedCodes[] = {0xC0000005, 0x40000015, 0x80000003, 0xE0000001};

EXCEPTION_RECORD g_caught;
bool g_wasCaught = false;

// Copies the record, because the system's record lasts only for the handler call, and continues
// execution, so RaiseException returns normally to raised.
LONG CALLBACK takeRecord(EXCEPTION_POINTERS *info) {
  for (DWORD code : kTestedCodes)
    if (info->ExceptionRecord->ExceptionCode == code) {
      g_caught = *info->ExceptionRecord;
      g_wasCaught = true;
      return EXCEPTION_CONTINUE_EXECUTION;
    }
  return EXCEPTION_CONTINUE_SEARCH;
}

// The record the system makes for RaiseException with these parameters.
EXCEPTION_RECORD raised(DWORD code, const std::vector<ULONG_PTR> &params) {
  // Reset before each raise, so a record left by an earlier call cannot pass the check below.
  g_wasCaught = false;
  // First = 1 puts this handler ahead of any other vectored handler; it is removed at once, so
  // later exceptions in the test process are not taken.
  PVOID handler = AddVectoredExceptionHandler(1, takeRecord);
  RaiseException(code, 0, DWORD(params.size()), params.empty() ? nullptr : params.data());
  RemoveVectoredExceptionHandler(handler);
  EXPECT_TRUE(g_wasCaught);
  return g_caught;
}

// Only the record is set in the pointers; the formatter's returned count gives the length of the
// text written into buf.
std::string linesFor(const EXCEPTION_RECORD &system) {
  const platform::ExceptionRecord record = platform::exceptionRecordFromWindows(system);
  platform::ExceptionPointers pointers;
  pointers.record = &record;
  char buf[1024];
  return std::string(buf, formatStructuredExceptionDetails(&pointers, buf, sizeof buf));
}

// The first line as the record's own address and flags spell it.
std::string head(const EXCEPTION_RECORD &r) {
  char line[160];
  std::snprintf(line, sizeof line, "[tavrix] tryReplay crashed: exceptionCode=0x%08lX exceptionAddress=%016llX flags=0x%08lX\n",
                static_cast<unsigned long>(r.ExceptionCode),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(r.ExceptionAddress)),
                static_cast<unsigned long>(r.ExceptionFlags));
  return line;
}

}  // namespace

// rest is what follows the head line: a first parameter of 1, 0 or 8 gives type write, read or
// execute, and the second is printed as sixteen hex digits; the case with no parameters gives the
// head line alone.
TEST(WindowsCrashLines, TheSystemsRecordsGiveTheLinesByteForByte) {
  struct Case {
    DWORD code;
    std::vector<ULONG_PTR> params;
    std::string rest;
  } cases[] = {
      {0xC0000005, {1, 0x10}, "[tavrix] tryReplay access violation: type=write targetAddress=0x0000000000000010\n"},
      {0xC0000005, {0, 0xFFFFFFFFFFFFFFFF}, "[tavrix] tryReplay access violation: type=read targetAddress=0xFFFFFFFFFFFFFFFF\n"},
      {0xC0000005, {8, 0x7FF6A1B2C3D4}, "[tavrix] tryReplay access violation: type=execute targetAddress=0x00007FF6A1B2C3D4\n"},
      {0x40000015, {6, 0xFFFFFFFA, 0, 0xABCDEF0123}, "[tavrix] tryReplay exception parameters: 0x6, 0xFFFFFFFA, 0x0, 0xABCDEF0123\n"},
      {0x80000003, {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    const EXCEPTION_RECORD r = raised(c.code, c.params);
    ASSERT_EQ(r.ExceptionCode, c.code);
    ASSERT_EQ(r.NumberParameters, c.params.size());
    EXPECT_NE(r.ExceptionAddress, nullptr);
    EXPECT_EQ(linesFor(r), head(r) + c.rest);
  }
}

// Twenty parameters are raised and the system keeps fifteen, so the expected list is one "0x7"
// plus fourteen more; the static_assert ties the platform's cap to the system's.
TEST(WindowsCrashLines, TheSystemCapsTheParametersAtFifteen) {
  std::vector<ULONG_PTR> params(20, 0x7);
  const EXCEPTION_RECORD r = raised(0xE0000001, params);
  ASSERT_EQ(r.NumberParameters, DWORD(EXCEPTION_MAXIMUM_PARAMETERS));
  static_assert(EXCEPTION_MAXIMUM_PARAMETERS == platform::kMaxExceptionParameters);
  std::string list = "[tavrix] tryReplay exception parameters: 0x7";
  for (int i = 1; i < 15; i++) list += ", 0x7";
  EXPECT_EQ(linesFor(r), head(r) + list + "\n");
}
