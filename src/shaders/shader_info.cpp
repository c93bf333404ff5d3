// The source keys of a shader in a reply: what the capture's debug information
// says, and what an applied edit puts in their place.
#include "core/convert.h"
#include "shaders/shader_shared.h"

// Each flag becomes one {"name", "value"} object, in the order of the list, so a shader with no
// flags gets an empty array rather than a missing key.
json shaderCompileFlagsToJson(const ShaderCompileFlags &flags) {
  json out = json::array();
  for (const ShaderCompileFlag &f : flags.flags) out.push_back({{"name", rdcToStr(f.name)}, {"value", rdcToStr(f.value)}});
  return out;
}

// The entry file is editBaseFile when it is in range, else entryLocation.fileIndex when that is in
// range, else 0. For example, with 3 files, editBaseFile -1 and fileIndex 2 give 2, and
// editBaseFile 5 with fileIndex -1 gives 0.
void appendShaderDebugInfo(json &result, const ShaderDebugInfo &debugInfo) {
  const size_t n = debugInfo.files.size();
  // With no files, sourceFiles, entryFileIndex and source are not written at all, and editable
  // below comes out false.
  if (n > 0) {
    int32_t e = 0;
    if (debugInfo.editBaseFile >= 0 && size_t(debugInfo.editBaseFile) < n)
      e = debugInfo.editBaseFile;
    else if (debugInfo.entryLocation.fileIndex >= 0 && size_t(debugInfo.entryLocation.fileIndex) < n)
      e = debugInfo.entryLocation.fileIndex;
    json files = json::array();
    for (const ShaderSourceFile &f : debugInfo.files)
      files.push_back({{"filename", rdcToStr(f.filename)}, {"contents", rdcToStr(f.contents)}});
    result["sourceFiles"] = std::move(files);
    result["entryFileIndex"] = e;
    result["source"] = rdcToStr(debugInfo.files[size_t(e)].contents);
  }
  const uint32_t encoding = uint32_t(debugInfo.encoding);
  result["entrySourceName"] = rdcToStr(debugInfo.entrySourceName);
  result["sourceEncoding"] = encoding;
  result["compiler"] = uint32_t(debugInfo.compiler);
  result["compileFlags"] = shaderCompileFlagsToJson(debugInfo.compileFlags);
  result["editable"] = n > 0 && isTextShaderEncoding(encoding);
}

// Called after appendShaderDebugInfo, it overwrites the keys they share. entryFileIndex is
// reported as stored, even out of range, while source falls back to file 0. For example, with 2
// files and index 5, the reply says 5 and shows files[0].
void appendShaderReplacementInfo(json &result, const ShaderReplacementState &state) {
  const size_t m = state.files.size();
  json files = json::array();
  for (const ShaderEditFile &f : state.files) files.push_back({{"filename", f.filename}, {"contents", f.contents}});
  result["sourceFiles"] = std::move(files);
  result["entryFileIndex"] = state.entryFileIndex;
  // With no files, source is left as an earlier call set it.
  if (m > 0) {
    size_t e = state.entryFileIndex >= 0 && size_t(state.entryFileIndex) < m ? size_t(state.entryFileIndex) : 0;
    result["source"] = state.files[e].contents;
  }
  result["entryPoint"] = state.entryPoint;
  result["entrySourceName"] = state.entryPoint;
  result["sourceEncoding"] = state.sourceEncoding;
  result["compileFlags"] = shaderCompileFlagsToJson(state.compileFlags);
  result["editable"] = m > 0 && isTextShaderEncoding(state.sourceEncoding);
  result["hasReplacement"] = true;
  // The id goes out as a decimal string.
  result["replacementResourceId"] = std::to_string(state.replacementId.id);
}
