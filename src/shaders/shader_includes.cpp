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

namespace {

// Splits a normalised path at its slashes, keeping empty parts: the parts then
// line up with every slash of the path.
std::vector<std::string_view> pathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  for (size_t begin = 0;;) {
    size_t slash = path.find('/', begin);
    parts.push_back(path.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin));
    if (slash == std::string_view::npos) return parts;
    begin = slash + 1;
  }
}

}  // namespace

size_t ShaderFileIndex::EdgeHash::operator()(const Edge &e) const noexcept {
  return std::hash<std::string_view>()(e.part) * 31 + e.parent;
}

ShaderFileIndex::ShaderFileIndex(const std::vector<ShaderEditFile> &files) : m_nodes(1) {
  m_names.reserve(files.size());
  m_nodeOfFile.reserve(files.size());
  for (size_t i = 0; i < files.size(); i++) {
    m_names.push_back(normalizeShaderPath(files[i].filename));
    const std::vector<std::string_view> parts = pathParts(m_names.back());
    uint32_t node = 0;
    for (size_t k = parts.size(); k-- > 0;) {
      auto [it, added] = m_edges.try_emplace(Edge{node, parts[k]}, uint32_t(m_nodes.size()));
      if (added) m_nodes.emplace_back();
      node = it->second;
      Node &n = m_nodes[node];
      size_t &slot = k == 0 ? n.exact : n.deeper;
      if (slot == kNone) slot = i;
    }
    m_nodeOfFile.push_back(node);
  }
}

uint32_t ShaderFileIndex::walk(std::string_view normalized, uint32_t from) const {
  const std::vector<std::string_view> parts = pathParts(normalized);
  uint32_t node = from;
  for (size_t k = parts.size(); k-- > 0 && node != kNoNode;) {
    auto it = m_edges.find(Edge{node, parts[k]});
    node = it == m_edges.end() ? kNoNode : it->second;
  }
  return node;
}

bool ShaderFileIndex::find(const std::string &name, const std::string &currentFile, size_t &index) const {
  const std::string n = normalizeShaderPath(name);
  std::string d = normalizeShaderPath(currentFile);
  size_t slash = d.rfind('/');
  d = slash == std::string::npos ? std::string() : d.substr(0, slash);

  // The include's folder first, then the name as written, then a file whose
  // path ends in "/" + name (the name's parts last, at least one part before
  // them), then one whose last part is the name's last part; the first file of
  // the request wins at each step.
  const uint32_t named = walk(n);
  const uint32_t inFolder = d.empty() || named == kNoNode ? kNoNode : walk(d, named);
  size_t found = inFolder == kNoNode ? kNone : m_nodes[inFolder].exact;
  if (found == kNone && named != kNoNode) found = m_nodes[named].exact;
  if (found == kNone && named != kNoNode) found = m_nodes[named].deeper;
  if (found == kNone) {
    const uint32_t leaf = walk(shaderPathLeaf(n));
    if (leaf != kNoNode) found = std::min(m_nodes[leaf].exact, m_nodes[leaf].deeper);
  }
  if (found == kNone) return false;
  index = found;
  return true;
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

const std::vector<FileLine> &linesOf(const std::vector<ShaderEditFile> &files, const ShaderFileIndex &names,
                                     size_t index, std::vector<std::unique_ptr<std::vector<FileLine>>> &cache) {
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
      line.found = names.find(line.name, files[index].filename, line.target);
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
  const ShaderFileIndex names(files);
  std::vector<std::unique_ptr<std::vector<FileLine>>> cache;
  std::vector<Open> open;
  // How often each name is on the stack, so a recursion is seen without a walk of the stack.
  std::vector<uint32_t> onStack(names.nameCount(), 0);
  for (const std::string &f : includeStack)
    if (size_t k = names.nameOf(f); k != ShaderFileIndex::kNone) onStack[k]++;
  const size_t stackBase = includeStack.size();
  auto fail = [&](std::string message) {
    includeStack.resize(stackBase);
    error = std::move(message);
    return false;
  };
  auto enter = [&](size_t i) {
    if (i >= files.size()) return fail("Shader include index is out of range.");
    const size_t k = names.nameOfFile(i);
    if (onStack[k] > 0) return fail("Recursive shader include detected for: " + files[i].filename);
    onStack[k]++;
    includeStack.push_back(names.normalized(i));
    open.push_back({i, &linesOf(files, names, i, cache)});
    return true;
  };

  if (!enter(index)) return false;
  size_t read = 0;
  while (!open.empty()) {
    Open &cur = open.back();
    if (cur.next >= cur.lines->size()) {
      onStack[names.nameOfFile(cur.file)]--;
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
