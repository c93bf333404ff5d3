// Reading a shader edit request into its record.
#include "core/convert.h"
#include "core/params.h"
#include "shaders/shader_shared.h"

// resourceId and shaderStage are checked first. The file and encoding checks come only after every
// field is read, so request is fully filled even when those later checks fail. originalId always
// equals resourceId here.
std::optional<ReplyError> parseShaderCompileRequest(const json &params, ShaderCompileRequest &request) {
  request.resourceId = params::getResourceId(params, "resourceId");
  if (request.resourceId.isNull()) return ReplyError{-2, "resourceId is required"};
  uint32_t stage = params::getU32(params, "shaderStage", 0);
  // Values 0 to 13 pass; for example, 14 is rejected before any other field is read.
  if (stage > 13) return ReplyError{-2, "shaderStage is invalid"};
  request.stage = ShaderStage(stage & 0xFFu);
  request.originalId = request.resourceId;

  request.sourceEncoding = params::getU32(params, "sourceEncoding", 0);
  request.entryFileIndex = params::getI32(params, "entryFileIndex", 0);
  request.entryPoint = params::getString(params, "entryPoint");
  if (request.entryPoint.empty()) request.entryPoint = "main";

  // Both lists are cleared first, so a reused request does not keep the entries of an earlier one.
  request.files.clear();
  const json &files = params::member(params, "files");
  if (files.is_array()) {
    for (const json &f : files) {
      // Entries that are not objects are skipped without error.
      if (!f.is_object()) continue;
      request.files.push_back({params::getString(f, "filename"), params::getString(f, "contents")});
    }
  }
  request.compileFlags.flags.clear();
  const json &flags = params::member(params, "compileFlags");
  if (flags.is_array()) {
    for (const json &f : flags) {
      if (!f.is_object()) continue;
      std::string name = params::getString(f, "name");
      std::string value = params::getString(f, "value");
      request.compileFlags.flags.push_back({rdcstr(name.c_str()), rdcstr(value.c_str())});
    }
  }

  // Skipped entries do not count, so "files": [1, "x"] fails here.
  if (request.files.empty()) return ReplyError{-2, "No shader source files were provided."};
  if (!isTextShaderEncoding(request.sourceEncoding))
    return ReplyError{-2, "Shader editing is only supported for text source encodings."};
  return std::nullopt;
}
