// The crash lines written from exception records, on either system (the
// records from signals: crash_records_posix_test.cpp; from the system's own
// records: tests/windows/crash_win_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/crash.h"
#include "sessions/replay_crash.h"

namespace {

// The 1024-byte buffer has room for every case here. Only the n bytes the formatter reports are
// kept.
std::string linesFor(const platform::ExceptionRecord *record) {
  platform::ExceptionPointers pointers;
  pointers.record = record;
  char buf[1024];
  size_t n = formatStructuredExceptionDetails(&pointers, buf, sizeof buf);
  return std::string(buf, n);
}

// Every record shares this address. Each parameter goes into the next information slot, and
// numberParameters counts them.
platform::ExceptionRecord record(uint32_t code, std::initializer_list<uintptr_t> params) {
  platform::ExceptionRecord r;
  r.code = code;
  r.address = 0x7FF6A1B2C3D4;
  for (uintptr_t p : params) r.information[r.numberParameters++] = p;
  return r;
}

}  // namespace

// For an access violation with at least two parameters, the first one picks the type (0 read, 1
// write, 8 execute, anything else unknown). The second is the target, printed as 16 hex digits.
// Other codes, or a lone parameter, list the values in unpadded hex. With no parameters only the
// head line appears.
TEST(CrashLines, DescribeEachKindOfRecord) {
  const std::string head = "[tavrix] tryReplay crashed: exceptionCode=0x";
  struct Case {
    platform::ExceptionRecord record;
    std::string lines;
  } cases[] = {
      {record(0xC0000005, {1, 0x10}),
       head + "C0000005 exceptionAddress=00007FF6A1B2C3D4 flags=0x00000000\n"
              "[tavrix] tryReplay access violation: type=write targetAddress=0x0000000000000010\n"},
      {record(0xC0000005, {0, 0xFFFFFFFFFFFFFFFF}),
       head + "C0000005 exceptionAddress=00007FF6A1B2C3D4 flags=0x00000000\n"
              "[tavrix] tryReplay access violation: type=read targetAddress=0xFFFFFFFFFFFFFFFF\n"},
      {record(0xC0000005, {8, 0x7FF6A1B2C3D4, 0x99}),
       head + "C0000005 exceptionAddress=00007FF6A1B2C3D4 flags=0x00000000\n"
              "[tavrix] tryReplay access violation: type=execute targetAddress=0x00007FF6A1B2C3D4\n"},
      {record(0xC0000005, {3, 0x20}),
       head + "C0000005 exceptionAddress=00007FF6A1B2C3D4 flags=0x00000000\n"
              "[tavrix] tryReplay access violation: type=unknown targetAddress=0x0000000000000020\n"},
      // An access violation with one parameter only lists it.
      {record(0xC0000005, {1}),
       head + "C0000005 exceptionAddress=00007FF6A1B2C3D4 flags=0x00000000\n"
              "[tavrix] tryReplay exception parameters: 0x1\n"},
      {record(0x40000015, {6, 0xFFFFFFFA, 0, 0xABCDEF0123}),
       head + "40000015 exceptionAddress=00007FF6A1B2C3D4 flags=0x00000000\n"
              "[tavrix] tryReplay exception parameters: 0x6, 0xFFFFFFFA, 0x0, 0xABCDEF0123\n"},
      {record(0xC0000005, {}), head + "C0000005 exceptionAddress=00007FF6A1B2C3D4 flags=0x00000000\n"},
      {record(0x1, {}), head + "00000001 exceptionAddress=00007FF6A1B2C3D4 flags=0x00000000\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(linesFor(&c.record), c.lines);

  // Flags and address come from the record, zero-padded to 8 and 16 hex digits, even when both are
  // unusual.
  platform::ExceptionRecord flagged = record(0x80000003, {});
  flagged.flags = 1;
  flagged.address = 0;
  EXPECT_EQ(linesFor(&flagged), head + "80000003 exceptionAddress=0000000000000000 flags=0x00000001\n");

  // A null pointers argument gives one fixed line. With a 64-byte buffer the return value is that
  // line's whole length.
  EXPECT_EQ(linesFor(nullptr), "[tavrix] tryReplay crashed: exception record unavailable\n");
  char buf[64];
  EXPECT_EQ(formatStructuredExceptionDetails(nullptr, buf, sizeof buf),
            std::string("[tavrix] tryReplay crashed: exception record unavailable\n").size());

  // A count beyond the record's room lists what the record holds.
  platform::ExceptionRecord many = record(0x2, {});
  // A claimed count of 1000 still yields 14 commas, that is, 15 listed values.
  many.numberParameters = 1000;
  std::string manyLines = linesFor(&many);
  EXPECT_NE(manyLines.find("parameters: 0x0, 0x0"), std::string::npos);
  EXPECT_EQ(std::count(manyLines.begin(), manyLines.end(), ','), 14);
}

// A 10-byte buffer receives the first 10 bytes of the line. The return value is the number of
// bytes written, not the length the whole text would need.
TEST(CrashLines, OutputIsCutAtTheBuffer) {
  platform::ExceptionRecord r = record(0xC0000005, {1, 0x10});
  platform::ExceptionPointers pointers;
  pointers.record = &r;
  char buf[10];
  EXPECT_EQ(formatStructuredExceptionDetails(&pointers, buf, sizeof buf), sizeof buf);
  EXPECT_EQ(std::string(buf, sizeof buf), "[tavrix] t");
}
