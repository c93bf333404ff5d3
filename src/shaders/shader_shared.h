// What the shader methods share inside their room: the source and replacement
// keys of a reply, include expansion, building an edit, reading the compiler's
// log, and the applied edits.
#pragma once

#include <cstdint>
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
bool findShaderEditFileIndex(const std::vector<ShaderEditFile> &files, const std::string &name,
                             const std::string &currentFile, size_t &index);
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
bool resolveShaderDiagnosticFileIndex(const std::vector<ShaderEditFile> &files, std::string_view text,
                                      size_t &index);
void appendShaderCompileDiagnostic(json &diagnostics, const std::vector<ShaderEditFile> &files,
                                   const std::string &severity, const std::string &message,
                                   const std::string &raw, int32_t fileIndex, const std::string &fileText,
                                   int32_t line, int32_t column);
