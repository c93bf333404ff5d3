// Windows crash containment: SetUnhandledExceptionFilter with the system's own
// exception records. The filter reads the real EXCEPTION_POINTERS into the
// layer's record (code, flags, address, parameters) and hands them on; the
// lines go to the standard-error handle with WriteFile, and the process ends
// with TerminateProcess(GetCurrentProcess(), code). abort() of the C runtime
// ends a process without an exception, so a raised SIGABRT becomes one
// (0x40000015, as the Windows runtime's own abort reports it).
#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/crash_win.h"
#include "platform/process.h"

namespace platform {

ExceptionRecord exceptionRecordFromWindows(const EXCEPTION_RECORD &r) {
  ExceptionRecord record;
  record.code = uint32_t(r.ExceptionCode);
  record.flags = uint32_t(r.ExceptionFlags);
  record.address = reinterpret_cast<uintptr_t>(r.ExceptionAddress);
  record.numberParameters = uint32_t(r.NumberParameters);
  for (DWORD i = 0; i < r.NumberParameters && i < kMaxExceptionParameters; i++)
    record.information[i] = uintptr_t(r.ExceptionInformation[i]);
  return record;
}

namespace {

std::atomic<CrashFilter> s_filter{nullptr};

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS *info) {
  ExceptionRecord record;
  ExceptionPointers pointers;
  if (info && info->ExceptionRecord) {
    record = exceptionRecordFromWindows(*info->ExceptionRecord);
    pointers.record = &record;
  }
  pointers.context = info ? info->ContextRecord : nullptr;
  if (CrashFilter filter = s_filter.load()) filter(&pointers);
  return EXCEPTION_CONTINUE_SEARCH;
}

void onAbort(int) { RaiseException(kExceptionFatalAppExit, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

}  // namespace

void setUnhandledCrashFilter(CrashFilter filter) {
  s_filter.store(filter);
  SetUnhandledExceptionFilter(onUnhandledException);
  std::signal(SIGABRT, onAbort);
}

void terminateProcess(uint32_t exitCode) {
  removeRegisteredPathsNow();
  TerminateProcess(GetCurrentProcess(), exitCode);
  ExitProcess(exitCode);  // not reached: the call above does not return for this process
}

void writeStandardErrorRaw(const char *data, unsigned long size) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(err, data, size, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

}  // namespace platform
