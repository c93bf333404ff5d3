#include "crash.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "standin.h"

namespace standin {

namespace {

void *freshPage(int protection) {
  long size = sysconf(_SC_PAGESIZE);
  void *p = mmap(nullptr, static_cast<size_t>(size), protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();
  return p;
}

void traceCrash(const std::string &kind, const void *address) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%016llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  trace("Crash " + kind + " address=" + hex);
}

// Left alone by the sanitizers: the faults are the point.
__attribute__((noinline, no_sanitize("address", "undefined"))) void touch(const std::string &kind) {
  if (kind == "write") {
    auto *p = static_cast<volatile char *>(freshPage(PROT_NONE));
    traceCrash(kind, const_cast<char *>(p));
    *p = 1;
  } else if (kind == "read") {
    auto *p = static_cast<volatile char *>(freshPage(PROT_NONE));
    traceCrash(kind, const_cast<char *>(p));
    (void)*p;
  } else if (kind == "execute") {
    auto *page = static_cast<unsigned char *>(freshPage(PROT_READ | PROT_WRITE));
    page[0] = 0xC3;  // would return at once, were the page executable
    traceCrash(kind, page);
    auto fn = reinterpret_cast<void (*)()>(page);
    fn();
  } else if (kind == "abort") {
    traceCrash(kind, nullptr);
    std::abort();
  } else if (kind == "illegal") {
    traceCrash(kind, nullptr);
    __builtin_trap();
  }
}

}  // namespace

bool isCrashKind(const std::string &kind) {
  return kind == "write" || kind == "read" || kind == "execute" || kind == "abort" || kind == "illegal";
}

void crashNow(const std::string &kind) {
  if (!isCrashKind(kind)) return;
  touch(kind);
  std::abort();  // not reached
}

}  // namespace standin
