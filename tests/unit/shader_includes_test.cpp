// File-name matching of includes and compiler messages, and the line mapping of
// an expansion.
#include <gtest/gtest.h>

#include "shaders/shader_shared.h"

namespace {

// Every file gets the given name and empty contents; only the names matter for matching.
std::vector<ShaderEditFile> filesNamed(std::initializer_list<const char *> names) {
  std::vector<ShaderEditFile> files;
  for (const char *n : names) files.push_back({n, ""});
  return files;
}

TEST(ShaderIncludes, NamesAreMatchedByFolderExactNameSuffixThenLeaf) {
  // Examples: "x.h" from "b/main.hlsl" picks "b/x.h" because the current folder is tried first.
  // "X.H" with no current file matches "x.h" without regard to case. "lib/util.hlsli" falls
  // through to the leaf and takes the first file with that leaf. "../common.h" from "src/" matches
  // "src/../common.h" literally, without resolving "..". From "ab/main", "x.h" means "ab/x.h",
  // never "abc/x.h".
  struct Case {
    std::vector<ShaderEditFile> files;
    const char *name;
    const char *current;
    int expected;  // -1: not found
  } cases[] = {
      {filesNamed({"Shaders\\Main.hlsl", "shaders/common/util.hlsli"}), "common/util.hlsli", "Shaders\\Main.hlsl", 1},
      {filesNamed({"a/x.h", "x.h", "b/x.h"}), "x.h", "b/main.hlsl", 2},
      {filesNamed({"a/x.h", "x.h"}), "X.H", "", 1},
      {filesNamed({"main", "inc/util.hlsli"}), "UTIL.HLSLI", "main", 1},
      {filesNamed({"main", "other/util.hlsli", "more/util.hlsli"}), "lib/util.hlsli", "main", 1},
      {filesNamed({"common.h", "src/../common.h"}), "../common.h", "src/a.hlsl", 1},
      {filesNamed({"x/common.h"}), "../common.h", "src/a.hlsl", 0},
      {filesNamed({"main"}), "missing.h", "main", -1},
      {filesNamed({"a//b.h"}), "a/b.h", "", 0},  // by leaf: repeated slashes are not collapsed
      // The first file in the request wins at each step, whatever the order of the names.
      {filesNamed({"X.h", "x.h"}), "x.h", "", 0},
      {filesNamed({"b/c/x.h", "a/c/x.h"}), "c/x.h", "", 0},
      {filesNamed({"main", "q/util.h", "util.h"}), "lib/util.h", "main", 1},
      {filesNamed({"main", "util.h", "q/util.h"}), "lib/util.h", "main", 1},
      // A folder is what comes before the last slash, empty parts included.
      {filesNamed({"n.h", "//n.h"}), "n.h", "//x.h", 1},
      {filesNamed({"n.h", "//n.h"}), "n.h", "/x.h", 0},
      {filesNamed({"x.h", "abc/x.h", "ab/x.h"}), "x.h", "ab/main", 2},
      {filesNamed({"x.h", "ab/c/x.h"}), "c/x.h", "ab/main", 1},
  };
  for (const Case &c : cases) {
    // index starts at 99, outside every table's range, so that find must set it when it reports a
    // match.
    size_t index = 99;
    bool found = ShaderFileIndex(c.files).find(c.name, c.current, index);
    EXPECT_EQ(found ? int(index) : -1, c.expected) << c.name;
  }
  // Normalising lowercases the path and turns backslashes into slashes. The leaf is the lowercased
  // last component.
  EXPECT_EQ(normalizeShaderPath("C:\\Src\\A.HLSL"), "c:/src/a.hlsl");
  EXPECT_EQ(shaderPathLeaf("Dir\\Sub\\File.H"), "file.h");
  EXPECT_EQ(shaderPathLeaf("plain"), "plain");
}

TEST(ShaderIncludes, ExpansionMapsEveryLineToItsFile) {
  // b.h uses CRLF and ends with a newline, while entry ends without one. The output has the CR
  // dropped and a newline after every line. Each mapping gives a file index and that file's
  // 1-based line.
  std::vector<ShaderEditFile> files = {{"entry.hlsl", "a\n#include \"b.h\"\nc"}, {"b.h", "x\r\ny\n"}, {"empty.h", ""}};
  std::vector<std::string> stack;
  std::string out;
  std::vector<ShaderSourceLineMapping> maps;
  const ShaderFileIndex names(files);
  std::optional<std::string> failed = expandShaderIncludes(files, names, 0, stack, out, maps);
  ASSERT_FALSE(failed) << *failed;
  EXPECT_EQ(out, "a\nx\ny\nc\n");
  std::vector<std::pair<int, int>> got;
  for (const ShaderSourceLineMapping &m : maps) got.push_back({m.fileIndex, m.line});
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {1, 2}, {0, 3}}));
  EXPECT_TRUE(stack.empty());

  out.clear();
  maps.clear();
  // An empty file expands to nothing and succeeds. Index 3, past the three files, fails with a
  // message instead.
  EXPECT_FALSE(expandShaderIncludes(files, names, 2, stack, out, maps));
  EXPECT_TRUE(out.empty() && maps.empty());
  failed = expandShaderIncludes(files, names, 3, stack, out, maps);
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, "Shader include index is out of range.");

  // A failure leaves the stack as it was.
  files[1].contents = "#include \"Entry.HLSL\"\n";
  // b.h now includes "Entry.HLSL", which matches entry.hlsl without regard to case. entry.hlsl is
  // still on the stack, so the include is recursive, and the message names the normalised path.
  failed = expandShaderIncludes(files, names, 0, stack, out, maps);
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, "Recursive shader include detected for: entry.hlsl");
  EXPECT_TRUE(stack.empty());
}

TEST(ShaderIncludes, TrimAndSeverityWords) {
  // Trimming removes space, tab, vertical tab, form feed, CR and LF from both ends.
  EXPECT_EQ(trimAscii(" \t\v\f\r\n x y \r\n"), "x y");
  EXPECT_EQ(trimAscii("\r\n"), "");
  EXPECT_EQ(normalizeShaderDiagnosticSeverity(" WARNING "), "warning");
  EXPECT_EQ(normalizeShaderDiagnosticSeverity("Note"), "note");
  // Severities are trimmed and lowercased, and a word outside the known ones, such as "fatal",
  // becomes "error".
  EXPECT_EQ(normalizeShaderDiagnosticSeverity("fatal"), "error");
  std::vector<ShaderEditFile> files = filesNamed({"main.hlsl"});
  const ShaderFileIndex names(files);
  size_t index = 0;
  // A number does not resolve even though file 0 exists, and a blank string does not resolve
  // either. A name with surrounding spaces and different case does resolve.
  EXPECT_FALSE(resolveShaderDiagnosticFileIndex(names, " 0 ", index));
  EXPECT_FALSE(resolveShaderDiagnosticFileIndex(names, "  ", index));
  EXPECT_TRUE(resolveShaderDiagnosticFileIndex(names, " MAIN.hlsl ", index));
}

}  // namespace
