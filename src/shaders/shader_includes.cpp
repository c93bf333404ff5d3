// Include expansion of edited shader files.
#include <memory>

#include "shaders/line_patterns.h"
#include "shaders/shader_shared.h"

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

const std::vector<FileLine> &linesOf(const std::vector<ShaderEditFile> &files, const ShaderFileIndex &names,
                                     size_t index, std::vector<std::unique_ptr<std::vector<FileLine>>> &cache) {
  if (cache.size() < files.size()) cache.resize(files.size());
  if (cache[index]) return *cache[index];
  auto lines = std::make_unique<std::vector<FileLine>>();
  const std::string &text = files[index].contents;
  const ShaderFileIndex::Folder folder = names.folderOf(names.normalized(index));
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
      line.found = names.find(line.name, folder, line.target);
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
// files it repeats are empty. The files it opens are counted by name, not
// copied onto includeStack: a file with a long name included many times costs
// nothing per include, and the caller's stack is as it was on return, as when
// each file was pushed and popped.
std::optional<std::string> expandShaderIncludes(const std::vector<ShaderEditFile> &files, const ShaderFileIndex &names,
                                                size_t index, std::vector<std::string> &includeStack, std::string &out,
                                                std::vector<ShaderSourceLineMapping> &lineMappings) {
  struct Open {
    size_t file;
    const std::vector<FileLine> *lines;
    size_t next = 0;
  };
  std::vector<std::unique_ptr<std::vector<FileLine>>> cache;
  std::vector<Open> open;
  // How often each name is on the stack, so a recursion is seen without a walk of the stack.
  std::vector<uint32_t> onStack(names.nameCount(), 0);
  for (const std::string &f : includeStack)
    if (size_t k = names.nameOf(f); k != ShaderFileIndex::kNone) onStack[k]++;
  auto fail = [](std::string message) { return std::optional<std::string>(std::move(message)); };
  auto enter = [&](size_t i) {
    if (i >= files.size()) return fail("Shader include index is out of range.");
    const size_t k = names.nameOfFile(i);
    if (onStack[k] > 0) return fail("Recursive shader include detected for: " + files[i].filename);
    onStack[k]++;
    open.push_back({i, &linesOf(files, names, i, cache)});
    return std::optional<std::string>();
  };

  if (std::optional<std::string> failed = enter(index)) return failed;
  size_t read = 0;
  while (!open.empty()) {
    Open &cur = open.back();
    if (cur.next >= cur.lines->size()) {
      onStack[names.nameOfFile(cur.file)]--;
      open.pop_back();
      continue;
    }
    const FileLine &line = (*cur.lines)[cur.next++];
    read += line.text.size() + 1;
    if (read > kMaxAssembledShaderSource)
      return fail("Shader include expansion stopped: the assembled source would exceed 64 MiB.");
    if (line.include) {
      if (!line.found) return fail("Shader include not found: " + line.name);
      if (std::optional<std::string> failed = enter(line.target)) return failed;
      continue;
    }
    out.append(line.text);
    out.push_back('\n');
    lineMappings.push_back({int32_t(cur.file), int32_t(cur.next)});
  }
  return std::nullopt;
}
