// Include expansion of edited shader files, and the file-name matching that
// includes and compiler messages share.
#include <algorithm>
#include <cctype>
#include <memory>
#include <numeric>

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

// The part of a name from skip on, at most count bytes of it.
std::string_view partOf(const std::string &name, size_t skip, size_t count) {
  return std::string_view(name).substr(std::min(skip, name.size()), count);
}

// The positions in order, between begin and end, of the names that go on from
// skip with prefix: sorted names cut to a length stay sorted, so they are one run.
std::pair<uint32_t, uint32_t> prefixRun(const std::vector<uint32_t> &order, const std::vector<std::string> &names,
                                        uint32_t begin, uint32_t end, size_t skip, std::string_view prefix) {
  const auto first = order.begin() + begin, last = order.begin() + end;
  const auto lo = std::partition_point(
      first, last, [&](uint32_t f) { return partOf(names[f], skip, prefix.size()) < prefix; });
  const auto hi = std::partition_point(
      lo, last, [&](uint32_t f) { return partOf(names[f], skip, prefix.size()) == prefix; });
  return {uint32_t(lo - order.begin()), uint32_t(hi - order.begin())};
}

std::vector<uint32_t> sortedBy(const std::vector<std::string> &names) {
  std::vector<uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });
  return order;
}

}  // namespace

ShaderFileIndex::ShaderFileIndex(const std::vector<ShaderEditFile> &files) {
  const size_t n = files.size();
  m_names.reserve(n);
  m_reversed.reserve(n);
  for (const ShaderEditFile &f : files) {
    m_names.push_back(normalizeShaderPath(f.filename));
    m_reversed.emplace_back(m_names.back().rbegin(), m_names.back().rend());
  }
  m_byName = sortedBy(m_names);
  m_byReversed = sortedBy(m_reversed);
  m_nameOfFile.resize(n);
  for (size_t k = 0; k < n; k++) {
    const uint32_t f = m_byName[k], before = k > 0 ? m_byName[k - 1] : 0;
    m_nameOfFile[f] = k > 0 && m_names[before] == m_names[f] ? m_nameOfFile[before] : f;
  }
  m_firstOf.resize(2 * n);
  for (size_t k = 0; k < n; k++) m_firstOf[n + k] = m_byReversed[k];
  for (size_t k = n; k-- > 1;) m_firstOf[k] = std::min(m_firstOf[2 * k], m_firstOf[2 * k + 1]);
}

ShaderFileIndex::Folder ShaderFileIndex::folderOf(std::string_view normalizedName) const {
  const size_t slash = normalizedName.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  const std::string_view withSlash = normalizedName.substr(0, slash + 1);
  const auto [begin, end] = prefixRun(m_byName, m_names, 0, uint32_t(m_names.size()), 0, withSlash);
  return {begin, end, withSlash.size()};
}

size_t ShaderFileIndex::exact(uint32_t begin, uint32_t end, size_t skip, std::string_view rest) const {
  const auto [lo, hi] = prefixRun(m_byName, m_names, begin, end, skip, rest);
  // A name that is the prefix itself sorts before the longer ones.
  if (lo == hi || m_names[m_byName[lo]].size() != skip + rest.size()) return kNone;
  return m_byName[lo];
}

size_t ShaderFileIndex::endingWith(std::string_view tail) const {
  const std::string key(tail.rbegin(), tail.rend());
  auto [lo, hi] = prefixRun(m_byReversed, m_reversed, 0, uint32_t(m_reversed.size()), 0, key);
  size_t first = kNone;
  const size_t n = m_names.size();
  for (size_t l = lo + n, h = hi + n; l < h; l /= 2, h /= 2) {
    if (l & 1) first = std::min<size_t>(first, m_firstOf[l++]);
    if (h & 1) first = std::min<size_t>(first, m_firstOf[--h]);
  }
  return first;
}

bool ShaderFileIndex::find(std::string_view name, const Folder &from, size_t &index) const {
  const std::string n = normalizeShaderPath(name);
  // The include's folder first, then the name as written, then a file whose
  // path ends in "/" + name, then one whose last part is the name's last part;
  // the first file of the request wins at each step.
  size_t found = from.length > 0 ? exact(from.begin, from.end, from.length, n) : kNone;
  if (found == kNone) found = exact(0, uint32_t(m_names.size()), 0, n);
  if (found == kNone) found = endingWith("/" + n);
  if (found == kNone) {
    const size_t slash = n.rfind('/');
    const std::string_view leaf = slash == std::string::npos ? std::string_view(n) : std::string_view(n).substr(slash + 1);
    found = std::min(exact(0, uint32_t(m_names.size()), 0, leaf), endingWith("/" + std::string(leaf)));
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
std::optional<ReplyError> expandShaderIncludesRecursive(const std::vector<ShaderEditFile> &files, size_t index,
                                                        std::vector<std::string> &includeStack, std::string &out,
                                                        std::vector<ShaderSourceLineMapping> &lineMappings) {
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
  auto fail = [](std::string message) { return std::optional<ReplyError>(ReplyError{0, std::move(message)}); };
  auto enter = [&](size_t i) {
    if (i >= files.size()) return fail("Shader include index is out of range.");
    const size_t k = names.nameOfFile(i);
    if (onStack[k] > 0) return fail("Recursive shader include detected for: " + files[i].filename);
    onStack[k]++;
    open.push_back({i, &linesOf(files, names, i, cache)});
    return std::optional<ReplyError>();
  };

  if (std::optional<ReplyError> failed = enter(index)) return failed;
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
      if (std::optional<ReplyError> failed = enter(line.target)) return failed;
      continue;
    }
    out.append(line.text);
    out.push_back('\n');
    lineMappings.push_back({int32_t(cur.file), int32_t(cur.next)});
  }
  return std::nullopt;
}
