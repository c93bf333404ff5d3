// Include expansion of edited shader files, and the file-name matching that
// includes and compiler messages share.
#include <algorithm>
#include <cctype>
#include <memory>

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

namespace {

// One line of an edited file as the expansion sees it. A file's lines are read,
// and its include lines matched and looked up, once per expansion however often
// the file is included: the outcome depends on the file alone.
struct FileLine {
  std::string_view text;  // without its line end
  bool include = false;
  std::string name;  // as written in the directive
  bool found = false;
  size_t target = 0;  // the included file, when found
};

const std::vector<FileLine> &linesOf(const std::vector<ShaderEditFile> &files, size_t index,
                                     std::vector<std::unique_ptr<std::vector<FileLine>>> &cache) {
  if (cache.size() < files.size()) cache.resize(files.size());
  if (cache[index]) return *cache[index];
  auto lines = std::make_unique<std::vector<FileLine>>();
  const std::string &text = files[index].contents;
  for (size_t pos = 0; pos < text.size();) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string::npos ? text.size() : lf;
    FileLine line;
    line.text = std::string_view(text.data() + pos, end - pos);
    if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    LineMatch m;
    if (matchLine(LinePattern::Include, line.text, m)) {
      line.include = true;
      line.name = std::string(*m.group[1]);
      line.found = findShaderEditFileIndex(files, line.name, files[index].filename, line.target);
    }
    lines->push_back(std::move(line));
    pos = lf == std::string::npos ? text.size() : lf + 1;
  }
  cache[index] = std::move(lines);
  return *cache[index];
}

}  // namespace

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
    const std::vector<FileLine> *lines;
    size_t next = 0;
  };
  std::vector<std::unique_ptr<std::vector<FileLine>>> cache;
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
    open.push_back({i, &linesOf(files, i, cache)});
    return true;
  };

  if (!enter(index)) return false;
  size_t read = 0;
  while (!open.empty()) {
    Open &cur = open.back();
    if (cur.next >= cur.lines->size()) {
      includeStack.pop_back();
      open.pop_back();
      continue;
    }
    const FileLine &line = (*cur.lines)[cur.next++];
    read += line.text.size() + 1;
    if (read > kMaxAssembledShaderSource)
      return fail("Shader include expansion stopped: the assembled source would exceed 64 MiB.");
    if (line.include) {
      if (!line.found) return fail("Shader include not found: " + line.name);
      if (!enter(line.target)) return false;
      continue;
    }
    out.append(line.text);
    out.push_back('\n');
    lineMappings.push_back({int32_t(cur.file), int32_t(cur.next)});
  }
  return true;
}
