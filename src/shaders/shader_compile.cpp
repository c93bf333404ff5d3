// Building an edited shader with the library's compiler, and reading the
// compiler's log back into diagnostics that point into the edited files.
#include <cctype>
#include <cstring>

#include "core/convert.h"
#include "core/session_state.h"
#include "shaders/line_patterns.h"
#include "shaders/shader_shared.h"

namespace {

// Calls fn(line, number) for each line of text: lines end at line feeds, a final
// line without one counts, and one carriage return at a line's end goes.
template <typename Fn>
void forEachLine(std::string_view text, Fn fn) {
  size_t pos = 0;
  int32_t number = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line, ++number);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
  }
}

// The encodings whose includes the service expands itself: GLSL, HLSL, Slang.
bool expandsIncludes(uint32_t encoding) { return encoding < 10 && ((0x224u >> encoding) & 1u); }

// A digit group's value, saturating at the largest signed 32-bit number.
int32_t digitsValue(std::string_view digits) {
  // Only \d+ groups come here, so every character is a digit.
  int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    // The value is checked after each digit, so v stays well inside int64: "99999999999" returns
    // 2147483647 once the tenth digit makes v 9999999999.
    if (v > 2147483647) return 2147483647;
  }
  return int32_t(v);
}

bool isAsciiSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string trimAscii(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && isAsciiSpace(text[b])) b++;
  while (e > b && isAsciiSpace(text[e - 1])) e--;
  // Text that is all spaces leaves b equal to e, which gives an empty string.
  return std::string(text.substr(b, e - b));
}

std::string normalizeShaderDiagnosticSeverity(std::string_view word) {
  std::string w(word);
  for (char &c : w) c = char(std::tolower(static_cast<unsigned char>(c)));
  w = trimAscii(w);
  // Any other word counts as an error: "Warning " gives "warning", and "fatal" gives "error".
  if (w == "warning" || w == "note") return w;
  return "error";
}

bool resolveShaderDiagnosticFileIndex(const ShaderFileIndex &files, std::string_view text, size_t &index) {
  std::string t = trimAscii(text);
  // An empty or all-digit name never resolves to a file, so it stays as text for the caller.
  if (t.empty() || t.find_first_not_of("0123456789") == std::string::npos) return false;
  // With an empty current file, folderOf finds no folder, so the search starts from the name as
  // written.
  return files.find(t, std::string(), index);
}

void appendShaderCompileDiagnostic(json &diagnostics, const std::vector<ShaderEditFile> &files,
                                   const std::string &severity, const std::string &message,
                                   const std::string &raw, int32_t fileIndex, const std::string &fileText,
                                   int32_t line, int32_t column) {
  // The raw line stands in for an empty message.
  json d = {{"severity", severity}, {"message", message.empty() ? raw : message}, {"raw", raw}};
  // An index outside the request falls back to the written file text, and to no filename at all
  // when that text is empty.
  if (fileIndex >= 0 && size_t(fileIndex) < files.size()) {
    d["fileIndex"] = fileIndex;
    d["filename"] = files[size_t(fileIndex)].filename;
  } else if (!fileText.empty()) {
    d["filename"] = fileText;
  }
  // A line or column of 0 means unknown and is left out.
  if (line > 0) d["line"] = line;
  if (column > 0) d["column"] = column;
  diagnostics.push_back(std::move(d));
}

std::optional<std::string> compileShaderEditRequest(const ShaderCompileRequest &request, const ShaderFileIndex &names,
                                                    ShaderCompileOperationResult &result) {
  result.lineMappings.clear();
  // An entry index that is negative or past the end falls back to file 0.
  const size_t e = request.entryFileIndex >= 0 && size_t(request.entryFileIndex) < request.files.size()
                       ? size_t(request.entryFileIndex)
                       : 0;
  std::string source;
  if (expandsIncludes(request.sourceEncoding)) {
    std::vector<std::string> includeStack;
    // An expansion failure returns its message before any build; nullopt from this function means
    // the build ran, whatever its outcome.
    if (std::optional<std::string> failed =
            expandShaderIncludes(request.files, names, e, includeStack, source, result.lineMappings))
      return failed;
  } else {
    // Without expansion only the entry file is sent, each line ending in a line feed;
    // lineMappings[k] records that built line k+1 is line k+1 of file e.
    forEachLine(request.files[e].contents, [&](std::string_view line, int32_t number) {
      source.append(line);
      source.push_back('\n');
      result.lineMappings.push_back({int32_t(e), number});
    });
  }

  bytebuf bytes;
  bytes.resize(source.size());
  if (!source.empty()) std::memcpy(bytes.data(), source.data(), source.size());
  rdcpair<ResourceId, rdcstr> built =
      g_replay->BuildTargetShader(rdcstr(request.entryPoint.c_str()), ShaderEncoding(request.sourceEncoding),
                                  bytes, request.compileFlags, request.stage);
  // Callers take a null id as a failed build; the log goes to output in both cases.
  result.shaderId = built.first;
  result.output = rdcToStr(built.second);
  return std::nullopt;
}

json parseShaderCompileDiagnostics(const std::string &output, const std::vector<ShaderEditFile> &files,
                                   const ShaderFileIndex &names,
                                   const std::vector<ShaderSourceLineMapping> &lineMappings,
                                   int32_t defaultFileIndex) {
  json diagnostics = json::array();
  if (output.empty()) return diagnostics;
  // The log's own line number is unused; positions come from the matched text.
  forEachLine(output, [&](std::string_view rawLine, int32_t) {
    const std::string line = trimAscii(rawLine);
    if (line.empty()) return;
    LineMatch m;
    int32_t fileIndex = -1;
    std::string fileText;
    int32_t number = 0, column = 0;
    std::string severity, message;
    // Msvc is tried before Colon, so "a.hlsl(12,5): error X1: msg" takes the parenthesised form,
    // even though a colon follows the parenthesis.
    if (matchLine(LinePattern::Msvc, line, m) || matchLine(LinePattern::Colon, line, m)) {
      fileText = trimAscii(*m.group[1]);
      number = digitsValue(*m.group[2]);
      // A missing column is reported as 1, not left out.
      column = m.group[3] ? digitsValue(*m.group[3]) : 1;
      severity = normalizeShaderDiagnosticSeverity(*m.group[4]);
      message = trimAscii(*m.group[5]);
      size_t found = 0;
      // A name that resolves to a request file is reported by its index alone; otherwise the
      // written name stays as the filename.
      if (resolveShaderDiagnosticFileIndex(names, fileText, found)) {
        fileIndex = int32_t(found);
        fileText.clear();
      }
    } else if (matchLine(LinePattern::SourceString, line, m)) {
      severity = normalizeShaderDiagnosticSeverity(*m.group[1]);
      std::string text = trimAscii(*m.group[2]);
      number = digitsValue(*m.group[3]);
      column = m.group[4] ? digitsValue(*m.group[4]) : 1;
      message = trimAscii(*m.group[5]);
      size_t found = 0;
      // Numbers outside the mappings, or mapped to no file or line, fall through to the name and
      // then to the default file.
      if (number >= 1 && size_t(number) <= lineMappings.size() && lineMappings[size_t(number) - 1].fileIndex >= 0 &&
          lineMappings[size_t(number) - 1].line > 0) {
        fileIndex = lineMappings[size_t(number) - 1].fileIndex;
        number = lineMappings[size_t(number) - 1].line;
      } else if (resolveShaderDiagnosticFileIndex(names, text, found)) {
        fileIndex = int32_t(found);
      } else {
        // The last resort is the default file, or no file when that index is out of range.
        fileIndex = defaultFileIndex >= 0 && size_t(defaultFileIndex) < files.size() ? defaultFileIndex : -1;
      }
    } else if (matchLine(LinePattern::Generic, line, m)) {
      severity = normalizeShaderDiagnosticSeverity(*m.group[1]);
      message = trimAscii(*m.group[2]);
    } else {
      // Lines that match no pattern are dropped.
      return;
    }
    // The trimmed line is what gets stored as raw.
    appendShaderCompileDiagnostic(diagnostics, files, severity, message, line, fileIndex, fileText, number,
                                  column);
  });
  return diagnostics;
}
