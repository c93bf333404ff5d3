#include "crash.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host.h"
#include "standin.h"

namespace standin {

namespace {

void traceCrash(const std::string &kind, const void *address) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%016llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  trace("Crash " + kind + " address=" + hex);
}

volatile int g_zero = 0;

// A real fault of the kind ("read", "write", "execute": an access violation of
// that kind at a fresh page; "divide": integer division by zero; "illegal": an
// illegal instruction; "breakpoint"; "abort"), traced with its address first.
// Left alone by the sanitizers: the faults are the point.
__attribute__((noinline, no_sanitize("address", "undefined"))) void raiseFault(const std::string &kind) {
  if (kind == "write") {
    auto *p = static_cast<volatile char *>(freshPage(false));
    traceCrash(kind, const_cast<char *>(p));
    *p = 1;
  } else if (kind == "read") {
    auto *p = static_cast<volatile char *>(freshPage(false));
    traceCrash(kind, const_cast<char *>(p));
    (void)*p;
  } else if (kind == "execute") {
    auto *page = static_cast<unsigned char *>(freshPage(true));
    page[0] = 0xC3;  // would return at once, were the page executable
    traceCrash(kind, page);
    auto fn = reinterpret_cast<void (*)()>(page);
    fn();
  } else if (kind == "abort") {
    traceCrash(kind, nullptr);
    raiseAbort();
  } else if (kind == "illegal") {
    traceCrash(kind, nullptr);
    __builtin_trap();
  } else if (kind == "divide") {
    traceCrash(kind, nullptr);
    g_zero = 7 / g_zero;
  } else if (kind == "breakpoint") {
    traceCrash(kind, nullptr);
    raiseBreakpoint();
  }
}

}  // namespace

bool isCrashKind(const std::string &kind) {
  return kind == "write" || kind == "read" || kind == "execute" || kind == "abort" || kind == "illegal" ||
         kind == "divide" || kind == "breakpoint";
}

void crashNow(const std::string &kind) {
  if (!isCrashKind(kind)) return;
  raiseFault(kind);
  std::abort();  // not reached
}

}  // namespace standin
