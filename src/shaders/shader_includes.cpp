// Include expansion of edited shader files, and the file-name matching that
// includes and compiler messages share.
#include <algorithm>
#include <cctype>

#include "shaders/line_patterns.h"
#include "shaders/shader_shared.h"

std::string normalizeShaderPath(std::string_view path) {
  std::string out(path);
  for (char &c : out) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string shaderPathLeaf(std::string_view path) {
  std::string n = normalizeShaderPath(path);
  size_t slash = n.rfind('/');
  return slash == std::string::npos ? n : n.substr(slash + 1);
}

bool findShaderEditFileIndex(const std::vector<ShaderEditFile> &files, const std::string &name,
                             const std::string &currentFile, size_t &index) {
  const std::string n = normalizeShaderPath(name);
  std::string d = normalizeShaderPath(currentFile);
  size_t slash = d.rfind('/');
  d = slash == std::string::npos ? std::string() : d.substr(0, slash);

  std::vector<std::string> candidates;
  if (!d.empty()) candidates.push_back(d + "/" + n);
  candidates.push_back(n);
  for (const std::string &c : candidates)
    for (size_t i = 0; i < files.size(); i++)
      if (normalizeShaderPath(files[i].filename) == c) {
        index = i;
        return true;
      }
  const std::string suffix = "/" + n;
  for (size_t i = 0; i < files.size(); i++) {
    std::string f = normalizeShaderPath(files[i].filename);
    if (f.size() >= suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0) {
      index = i;
      return true;
    }
  }
  const std::string leaf = shaderPathLeaf(n);
  for (size_t i = 0; i < files.size(); i++)
    if (shaderPathLeaf(files[i].filename) == leaf) {
      index = i;
      return true;
    }
  return false;
}

// The expansion keeps its own stack of open files instead of recursing, so a
// long chain of includes cannot exhaust the thread's stack. It also counts every
// line it reads, include lines too: a file included twice at each of many levels
// ends at the limit instead of filling memory, or running for ever when the
// files it repeats are empty.
bool expandShaderIncludesRecursive(const std::vector<ShaderEditFile> &files, size_t index,
                                   std::vector<std::string> &includeStack, std::string &out,
                                   std::string &error, std::vector<ShaderSourceLineMapping> &lineMappings) {
  struct Open {
    size_t file;
    size_t pos = 0;
    int32_t line = 0;
  };
  std::vector<Open> open;
  const size_t stackBase = includeStack.size();
  auto fail = [&](std::string message) {
    includeStack.resize(stackBase);
    error = std::move(message);
    return false;
  };
  auto enter = [&](size_t i) {
    if (i >= files.size()) return fail("Shader include index is out of range.");
    std::string f = normalizeShaderPath(files[i].filename);
    if (std::find(includeStack.begin(), includeStack.end(), f) != includeStack.end())
      return fail("Recursive shader include detected for: " + files[i].filename);
    includeStack.push_back(std::move(f));
    open.push_back({i});
    return true;
  };

  if (!enter(index)) return false;
  size_t read = 0;
  while (!open.empty()) {
    Open &cur = open.back();
    const ShaderEditFile &file = files[cur.file];
    const std::string &text = file.contents;
    if (cur.pos >= text.size()) {
      includeStack.pop_back();
      open.pop_back();
      continue;
    }
    size_t lf = text.find('\n', cur.pos);
    size_t end = lf == std::string::npos ? text.size() : lf;
    std::string_view line(text.data() + cur.pos, end - cur.pos);
    cur.pos = lf == std::string::npos ? text.size() : lf + 1;
    cur.line++;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    read += line.size() + 1;
    if (read > kMaxAssembledShaderSource)
      return fail("Shader include expansion stopped: the assembled source would exceed 64 MiB.");

    LineMatch m;
    if (matchLine(LinePattern::Include, line, m)) {
      std::string name(*m.group[1]);
      size_t found = 0;
      if (!findShaderEditFileIndex(files, name, file.filename, found))
        return fail("Shader include not found: " + name);
      if (!enter(found)) return false;
      continue;
    }
    out.append(line);
    out.push_back('\n');
    lineMappings.push_back({int32_t(cur.file), cur.line});
  }
  return true;
}
