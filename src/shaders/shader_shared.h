// What the shader methods share inside their room: the source and replacement
// keys of a reply, include expansion, building an edit, reading the compiler's
// log, and the applied edits.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "shaders/shader_records.h"

// --- source and replacement keys of a reply ---
json shaderCompileFlagsToJson(const ShaderCompileFlags &flags);
void appendShaderDebugInfo(json &result, const ShaderDebugInfo &debugInfo);
void appendShaderReplacementInfo(json &result, const ShaderReplacementState &state);

// --- include expansion ---
std::string normalizeShaderPath(std::string_view path);
std::string shaderPathLeaf(std::string_view path);

// The files of one request, indexed once: their normalised names in a trie of
// their slash-separated parts read from the last one, so finding the file an
// include or a compiler message names costs the length of that name, however
// many files the request holds.
class ShaderFileIndex {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  explicit ShaderFileIndex(const std::vector<ShaderEditFile> &files);
  ShaderFileIndex(const ShaderFileIndex &) = delete;  // the edges point into the names
  ShaderFileIndex &operator=(const ShaderFileIndex &) = delete;

  // The file that name refers to from currentFile: a file of that name in
  // currentFile's folder, then of that name, then whose path ends in "/" + name,
  // then whose last part is name's last part; the first in the request at each
  // step. Names compare normalised (normalizeShaderPath).
  bool find(const std::string &name, const std::string &currentFile, size_t &index) const;

  const std::string &normalized(size_t file) const { return m_names[file]; }
  // Files of one normalised name share its number, below nameCount().
  size_t nameCount() const { return m_nodes.size(); }
  size_t nameOfFile(size_t file) const { return m_nodeOfFile[file]; }
  size_t nameOf(std::string_view normalizedName) const {
    const uint32_t node = walk(normalizedName);
    return node == kNoNode ? kNone : node;
  }

 private:
  static constexpr uint32_t kNoNode = UINT32_MAX;
  struct Node {
    size_t exact = kNone;   // the first file whose path ends here
    size_t deeper = kNone;  // the first file whose path goes on past here
  };
  struct Edge {
    uint32_t parent;
    std::string_view part;
    bool operator==(const Edge &) const = default;
  };
  struct EdgeHash {
    size_t operator()(const Edge &e) const noexcept;
  };
  // The node of a normalised path (read on from node `from`: the path then
  // stands before the one that led there), or kNoNode when no file's path ends in it.
  uint32_t walk(std::string_view normalized, uint32_t from = 0) const;

  std::vector<std::string> m_names;  // normalised; the edges' parts point into them
  std::vector<Node> m_nodes;         // 0 is the root
  std::vector<uint32_t> m_nodeOfFile;
  std::unordered_map<Edge, uint32_t, EdgeHash> m_edges;
};

// The most assembled source an expansion may produce.
constexpr size_t kMaxAssembledShaderSource = size_t(64) << 20;
bool expandShaderIncludesRecursive(const std::vector<ShaderEditFile> &files, size_t index,
                                   std::vector<std::string> &includeStack, std::string &out,
                                   std::string &error, std::vector<ShaderSourceLineMapping> &lineMappings);

// --- building an edit and reading its log ---
bool compileShaderEditRequest(const ShaderCompileRequest &request, ShaderCompileOperationResult &result,
                              std::string &error);
json parseShaderCompileDiagnostics(const std::string &output, const std::vector<ShaderEditFile> &files,
                                   const std::vector<ShaderSourceLineMapping> &lineMappings,
                                   int32_t defaultFileIndex);
std::string trimAscii(std::string_view text);
std::string normalizeShaderDiagnosticSeverity(std::string_view word);
bool resolveShaderDiagnosticFileIndex(const ShaderFileIndex &files, std::string_view text, size_t &index);
void appendShaderCompileDiagnostic(json &diagnostics, const std::vector<ShaderEditFile> &files,
                                   const std::string &severity, const std::string &message,
                                   const std::string &raw, int32_t fileIndex, const std::string &fileText,
                                   int32_t line, int32_t column);
