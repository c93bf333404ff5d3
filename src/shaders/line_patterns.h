// The include pattern and the four compiler-log patterns. The standard library's
// matcher recurses once per character, so a long enough line would exhaust the
// stack: such lines go to an equivalent matcher of our own, which gives the
// same groups.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

enum class LinePattern {
  Include,       // ^\s*#\s*include\s*[<"]([^">]+)[">].*$
  Msvc,          // ^(.*?)\((\d+)(?:,(\d+))?\)\s*:\s*(error|warning|note)\b\s*:?\s*(.*)$
  Colon,         // ^(.*?):(\d+)(?::(\d+))?\s*:\s*(error|warning|note)\b\s*:?\s*(.*)$
  SourceString,  // ^(error|warning|note)\s*:\s*([^:]+):(\d+)(?::(\d+))?\s*:\s*(.*)$
  Generic,       // ^(error|warning|note)\b\s*:?\s*(.*)$
};

// Capture groups 1 to 5 of a match; a group that took no part is empty (nullopt).
struct LineMatch {
  std::array<std::optional<std::string_view>, 6> group;
};

// Lines longer than this never reach the standard library's matcher.
constexpr size_t kRegexLineLimit = 2048;

// Whether the pattern matches the whole line, with its groups.
bool matchLine(LinePattern pattern, std::string_view line, LineMatch &match);

// The two matchers on their own, for the test that holds them equal.
bool matchLineWithRegex(LinePattern pattern, std::string_view line, LineMatch &match);
bool matchLineByHand(LinePattern pattern, std::string_view line, LineMatch &match);
