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

}  // namespace

bool isCrashKind(const std::string &kind) {
  return kind == "write" || kind == "read" || kind == "execute" || kind == "abort" || kind == "illegal" ||
         kind == "divide" || kind == "breakpoint";
}

void crashNow(const std::string &kind) {
  if (!isCrashKind(kind)) return;
  raiseFault(kind, traceCrash);
  std::abort();  // not reached
}

}  // namespace standin
