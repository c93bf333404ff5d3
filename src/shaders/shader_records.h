// The service's own records of shader editing: an edit request as the client
// sent it, the outcome of one build, and what is in place of an original shader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/reply_error.h"
#include "replay/replay_types.h"
#include "replay/shader_reflection.h"

// One edited source file as the client sent it.
struct ShaderEditFile {
  std::string filename;
  std::string contents;
};

struct ShaderCompileRequest {
  ResourceId resourceId;
  ResourceId originalId;  // the key under which a replacement is recorded and removed
  ShaderStage stage = ShaderStage::Vertex;
  uint32_t sourceEncoding = 0;
  int32_t entryFileIndex = 0;  // as sent; not validated
  std::string entryPoint;
  std::vector<ShaderEditFile> files;
  ShaderCompileFlags compileFlags;
};

// Where one line of the compiled source came from: a file of the request and
// its line, counted from 1. Entry k describes compiled line k + 1.
struct ShaderSourceLineMapping {
  int32_t fileIndex = 0;
  int32_t line = 0;
};

struct ShaderCompileOperationResult {
  ResourceId shaderId;  // 0 when nothing was built
  std::string output;   // the compiler's log
  std::vector<ShaderSourceLineMapping> lineMappings;
};

// What is in place of one original shader in the running replay.
struct ShaderReplacementState {
  ResourceId replacementId;  // the built shader used instead of the original; 0 = none
  ShaderStage stage = ShaderStage::Vertex;
  uint32_t sourceEncoding = 0;
  ShaderCompileFlags compileFlags;
  std::string entryPoint;
  int32_t entryFileIndex = 0;
  std::vector<ShaderEditFile> files;
};

// The encodings the service edits as text: GLSL, SPIR-V assembly, HLSL, OpenGL
// SPIR-V assembly and Slang.
inline bool isTextShaderEncoding(uint32_t encoding) { return encoding < 10 && ((0x334u >> encoding) & 1u); }

// Reads and checks the parameters of compileShaderEdit and applyShaderEdit; the
// error reply's code and message when the request cannot be used.
std::optional<ReplyError> parseShaderCompileRequest(const json &params, ShaderCompileRequest &request);
