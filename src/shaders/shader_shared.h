// What the shader methods share inside their room: the source and replacement
// keys of a reply, include expansion, building an edit, reading the compiler's
// log, and the applied edits; the files of a request by name in
// shader_file_index.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "shaders/shader_file_index.h"
#include "shaders/shader_records.h"

// --- source and replacement keys of a reply ---
json shaderCompileFlagsToJson(const ShaderCompileFlags &flags);
void appendShaderDebugInfo(json &result, const ShaderDebugInfo &debugInfo);
void appendShaderReplacementInfo(json &result, const ShaderReplacementState &state);

// --- include expansion ---
// The most assembled source an expansion may produce.
constexpr size_t kMaxAssembledShaderSource = size_t(64) << 20;
// The source of files[index] with its includes expanded, appended to out, and
// the file and line each line of out came from; names indexes files.
// includeStack names the files already open: including one of them is a
// recursion. A failure's message only: it goes into the build's errors.
std::optional<std::string> expandShaderIncludes(const std::vector<ShaderEditFile> &files, const ShaderFileIndex &names,
                                                size_t index, std::vector<std::string> &includeStack, std::string &out,
                                                std::vector<ShaderSourceLineMapping> &lineMappings);

// --- building an edit and reading its log ---
// The request as parseShaderCompileRequest accepts it (at least one file), names
// the index of its files. A failure to build (the message only, for the
// result's errors) before the library's compiler is asked; the compiler's own
// log is in result.
std::optional<std::string> compileShaderEditRequest(const ShaderCompileRequest &request, const ShaderFileIndex &names,
                                                    ShaderCompileOperationResult &result);
json parseShaderCompileDiagnostics(const std::string &output, const std::vector<ShaderEditFile> &files,
                                   const ShaderFileIndex &names,
                                   const std::vector<ShaderSourceLineMapping> &lineMappings,
                                   int32_t defaultFileIndex);
std::string trimAscii(std::string_view text);
std::string normalizeShaderDiagnosticSeverity(std::string_view word);
bool resolveShaderDiagnosticFileIndex(const ShaderFileIndex &files, std::string_view text, size_t &index);
void appendShaderCompileDiagnostic(json &diagnostics, const std::vector<ShaderEditFile> &files,
                                   const std::string &severity, const std::string &message,
                                   const std::string &raw, int32_t fileIndex, const std::string &fileText,
                                   int32_t line, int32_t column);
