// The files of a shader edit request by name: what an include line or a
// compiler message names, found once the index is built (once a request).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shaders/shader_records.h"

std::string normalizeShaderPath(std::string_view path);
std::string shaderPathLeaf(std::string_view path);

// The files of one request, indexed once: their normalised names sorted, and
// sorted again read from their ends, so finding the file an include or a
// compiler message names costs the length of that name times the logarithm of
// the file count, however long the files' own names are. The index keeps each
// name twice and a few numbers per file.
class ShaderFileIndex {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  explicit ShaderFileIndex(const std::vector<ShaderEditFile> &files);

  // The folder of an including file, found once for all of its include lines:
  // the files whose names start with it and a slash.
  struct Folder {
    uint32_t begin = 0, end = 0;  // in name order
    size_t length = 0;            // of the folder with its slash; 0: no folder
  };
  Folder folderOf(std::string_view normalizedName) const;

  // The file that name refers to from an including file: a file of that name in
  // its folder, then of that name, then whose path ends in "/" + name, then
  // whose last part is name's last part; the first in the request at each step.
  // Names compare normalised (normalizeShaderPath).
  bool find(std::string_view name, const Folder &from, size_t &index) const;
  bool find(const std::string &name, const std::string &currentFile, size_t &index) const {
    return find(std::string_view(name), folderOf(normalizeShaderPath(currentFile)), index);
  }

  const std::string &normalized(size_t file) const { return m_names[file]; }
  // Files of one normalised name share its number, below nameCount().
  size_t nameCount() const { return m_names.size(); }
  size_t nameOfFile(size_t file) const { return m_nameOfFile[file]; }
  size_t nameOf(std::string_view normalizedName) const {
    return exact(0, uint32_t(m_names.size()), 0, normalizedName);
  }

 private:
  // The first file in name order between begin and end whose name, from skip
  // on, is rest (the names there share their first skip bytes).
  size_t exact(uint32_t begin, uint32_t end, size_t skip, std::string_view rest) const;
  // The first file of the request whose name ends with tail.
  size_t endingWith(std::string_view tail) const;

  std::vector<std::string> m_names;     // normalised
  std::vector<std::string> m_reversed;  // the same, read from the end
  std::vector<uint32_t> m_byName;       // file numbers in order of their names, equal ones in request order
  std::vector<uint32_t> m_byReversed;   // in order of their reversed names
  std::vector<uint32_t> m_firstOf;      // the least file number of ranges of m_byReversed, a tree of 2n
  std::vector<uint32_t> m_nameOfFile;   // the first file of the same name
};
