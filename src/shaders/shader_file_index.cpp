// The file-name matching that includes and compiler messages share.
#include "shaders/shader_file_index.h"

#include <algorithm>
#include <cctype>
#include <numeric>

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
