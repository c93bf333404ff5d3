// Crash lines of a replay start. Everything here runs inside a fatal-signal
// handler, so the lines are formatted by hand into a stack buffer and written
// with the system call; pointers are written as sixteen upper-case hex digits.
#include "sessions/replay_crash.h"

#include <cstdint>

namespace {

// Bounded output over a caller's buffer: size only grows through put, so it never passes capacity
// and the text is cut, not overrun.
struct LineBuffer {
  char *out;
  size_t capacity;
  size_t size;
};

void put(LineBuffer &b, char c) {
  if (b.size < b.capacity) b.out[b.size++] = c;
}

void appendText(LineBuffer &b, const char *s) {
  while (*s) put(b, *s++);
}

// Upper-case hexadecimal, at least minDigits digits.
void appendHex(LineBuffer &b, uint64_t v, int minDigits) {
  // Sixteen slots hold any 64-bit value. Digits are gathered lowest first and written back
  // reversed, so 0x2A with minDigits 8 gives "0000002A".
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[v & 0xF];
    v >>= 4;
  } while (v && n < 16);
  while (n < minDigits && n < 16) digits[n++] = '0';
  while (n > 0) put(b, digits[--n]);
}

// Pads to sixteen digits whatever the value, so 0x1000 appears as 0000000000001000.
void appendPointer(LineBuffer &b, uintptr_t v) { appendHex(b, v, 16); }

// Names the kind of access from the first parameter of an access violation; any other value reads
// "unknown".
const char *accessTypeName(uintptr_t type) {
  switch (type) {
    case platform::kAccessRead:
      return "read";
    case platform::kAccessWrite:
      return "write";
    case platform::kAccessExecute:
      return "execute";
    default:
      return "unknown";
  }
}

}  // namespace

size_t formatStructuredExceptionDetails(const platform::ExceptionPointers *pointers, char *out,
                                        size_t capacity) {
  // Starts empty over the caller's buffer; the returned size is what was written, at most
  // capacity.
  LineBuffer b{out, capacity, 0};
  if (!pointers || !pointers->record) {
    appendText(b, "[tavrix] tryReplay crashed: exception record unavailable\n");
    return b.size;
  }
  const platform::ExceptionRecord &r = *pointers->record;
  appendText(b, "[tavrix] tryReplay crashed: exceptionCode=0x");
  appendHex(b, r.code, 8);
  appendText(b, " exceptionAddress=");
  appendPointer(b, r.address);
  appendText(b, " flags=0x");
  appendHex(b, r.flags, 8);
  appendText(b, "\n");
  // Clamped to the array's length, so information[i] below stays inside it whatever the record
  // claims.
  uint32_t count = r.numberParameters < platform::kMaxExceptionParameters
                       ? r.numberParameters
                       : platform::kMaxExceptionParameters;
  // An access violation needs both its kind and its target. With fewer parameters it falls to the
  // plain list, and with none no second line is written.
  if (r.code == platform::kExceptionAccessViolation && count > 1) {
    appendText(b, "[tavrix] tryReplay access violation: type=");
    appendText(b, accessTypeName(r.information[0]));
    appendText(b, " targetAddress=0x");
    appendPointer(b, r.information[1]);
    appendText(b, "\n");
  } else if (count >= 1) {
    appendText(b, "[tavrix] tryReplay exception parameters: ");
    for (uint32_t i = 0; i < count; i++) {
      if (i) appendText(b, ", ");
      appendText(b, "0x");
      appendHex(b, r.information[i], 1);
    }
    appendText(b, "\n");
  }
  return b.size;
}

void logStructuredExceptionDetails(const platform::ExceptionPointers *pointers) {
  // One kilobyte on the stack; any longer text is cut by the buffer.
  char buf[1024];
  size_t n = formatStructuredExceptionDetails(pointers, buf, sizeof buf);
  platform::writeStandardErrorRaw(buf, n);
}

void tryReplayCrashFilter(const platform::ExceptionPointers *pointers) {
  logStructuredExceptionDetails(pointers);
  static const char kExiting[] = "[tavrix] tryReplay crashed. Exiting silently.\n";
  // The size less one leaves out the terminating NUL.
  platform::writeStandardErrorRaw(kExiting, sizeof kExiting - 1);
  platform::terminateProcess(kCrashExitCode);
}
