// The hand matcher of the include and compiler-log patterns against the
// standard library's regex, which long lines must never reach.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "shaders/line_patterns.h"

namespace {

// The five patterns in the order their int values index g_matches.
constexpr LinePattern kPatterns[] = {LinePattern::Include, LinePattern::Msvc, LinePattern::Colon,
                                     LinePattern::SourceString, LinePattern::Generic};

// Groups are listed from 1 on: matched text in brackets and an unmatched group as '-'. This keeps
// an empty match "[]" distinct from no match.
std::string describe(const LineMatch &m) {
  std::string out;
  for (size_t i = 1; i < m.group.size(); i++) {
    if (m.group[i])
      out.append("[").append(*m.group[i]).append("]");
    else
      out += '-';
  }
  return out;
}

// Match counts per pattern, summed over every expectSame call in the process and checked at the
// end of the random test.
int g_matches[5];

// For every pattern, the two matchers must agree on whether the line matches and, when it does, on
// every group.
void expectSame(const std::string &line) {
  for (LinePattern p : kPatterns) {
    LineMatch byRegex, byHand;
    bool r = matchLineWithRegex(p, line, byRegex);
    bool h = matchLineByHand(p, line, byHand);
    ASSERT_EQ(r, h) << "pattern " << int(p) << " line [" << line << "]";
    if (r) {
      g_matches[int(p)]++;
      ASSERT_EQ(describe(byRegex), describe(byHand)) << "pattern " << int(p) << " line [" << line << "]";
    }
  }
}

// These are edge lines: carriage returns, an empty include, wrong case, a column range, a doubled
// location, zero and huge line numbers, and bare keywords.
TEST(LinePatterns, HandMatcherAgreesWithTheRegexOnOrdinaryLines) {
  const char *lines[] = {
      "#include \"a.h\"",
      "  #  include <b/c.h> // trailing",
      "#include <a.h\"",
      "#include \"\"",
      "#include a.h",
      "#INCLUDE \"a.h\"",
      "// #include \"a.h\"",
      "#include \"a.h\"\rx",
      "#include \"a\rb.h\"",
      "shader.hlsl(12,5): error X3000: syntax error: unexpected token 'float'",
      "shader.hlsl(7): warning X3206: implicit truncation",
      "main.slang(3): error 30015: undefined identifier 'foo'.",
      "foo.hlsl(10,2) : Error : with spaces",
      "C:\\src\\a.hlsl(12,5): error X3000: x",
      "C:\\a.hlsl(12,5-9): error X3000: range",
      "a(1)(2): error: twice",
      "a(1,): error: x",
      "a(1): errors: x",
      "a(1): error:\r x",
      "a(1): error: x\ry",
      "hlsl.hlsl:12:5: error: use of undeclared identifier 'x'",
      "inc/util.hlsli:4: warning: unused variable 'y'",
      "shader.spvasm:9:3: note: see previous definition",
      "a:1:b:2: error: x",
      "a:1:2:3: error: x",
      "main.hlsl:0: error: zero line",
      "ERROR: 0:12: 'foo' : undeclared identifier",
      "ERROR: 0:12:3: msg",
      "ERROR: 0:2:0: col zero",
      "ERROR: 0:12:3 msg",
      "ERROR: inc/common.glsl:5: 'bar' : no matching overloaded function",
      "ERROR: 0:12: error: x",
      "error:   :12: blank name",
      "error: :12: no name",
      "error: 0:99999999999: big",
      "warning: entry point 'main' not found",
      "ERROR: 1 compilation errors.  No code generated.",
      "Note: something",
      "errors: 3",
      "warningX: foo",
      "Compilation failed.",
      "In file included from main.hlsl:3:",
      "error",
      "note:",
      "",
  };
  for (const char *line : lines) expectSame(line);
}

// Random lines over the characters the patterns care about.
TEST(LinePatterns, HandMatcherAgreesWithTheRegexOnRandomLines) {
  // Whole tokens are mixed with single delimiters and whitespace, so random joins often land just
  // short of a match.
  static const std::string pieces[] = {"error", "ERROR", "Warning", "note", "notes", "include", "#", ":", "(",
                                       ")", ",", "<", ">", "\"", " ", "\t", "\r", "1", "42", "a", "_", "x.h",
                                       "/", "\\", "-", "\v", "(12,3)", "(7)", ":7:", ":1:2", "error: ",
                                       "ERROR: 0:", "#include \"", "warning", "a(1): error "};
  // The fixed seed makes the same 100000 lines on every run.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1), count(0, 10);
  for (int i = 0; i < 100000; i++) {
    std::string line;
    for (size_t n = count(rng); n > 0; n--) line += pieces[pick(rng)];
    expectSame(line);
    // An ASSERT inside expectSame only leaves that helper, so the loop stops here at the first
    // disagreement.
    if (HasFatalFailure()) return;
  }
  // Checks that each pattern matched more than 100 times, so the agreement covered matching paths
  // and not only rejections.
  for (int p = 0; p < 5; p++) EXPECT_GT(g_matches[p], 100) << "pattern " << p << " matched " << g_matches[p] << " times";
}

TEST(LinePatterns, LongLinesAreMatchedWithoutTheRegex) {
  // Lines of 4 MiB go through matchLine, and the groups must still hold the whole name.
  std::string longName(4u << 20, 'a');
  LineMatch m;
  const std::string include = "#include \"" + longName + "\"";
  ASSERT_TRUE(matchLine(LinePattern::Include, include, m));
  EXPECT_EQ(m.group[1]->size(), longName.size());
  const std::string logLine = longName + ":3:4: error: " + longName;
  ASSERT_TRUE(matchLine(LinePattern::Colon, logLine, m));
  // Group 2 holds the line number and group 5 the message.
  EXPECT_EQ(*m.group[2], "3");
  EXPECT_EQ(m.group[5]->size(), longName.size());
  // Long runs of a single delimiter must be rejected.
  EXPECT_FALSE(matchLine(LinePattern::Msvc, std::string(4u << 20, '('), m));
  EXPECT_FALSE(matchLine(LinePattern::Colon, std::string(4u << 20, ':'), m));
  // At the limit the regex still answers, and agrees.
  std::string atLimit(kRegexLineLimit - 20, 'x');
  // The line is kRegexLineLimit - 20 + 13, which is the limit minus 7 characters, so both matchers
  // run and are compared.
  expectSame(atLimit.append("(1): error: y"));
}

}  // namespace
