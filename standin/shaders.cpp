// The stand-in's shaders: reflections with debug information, entry points and
// disassembly from the capture's "shaders" section, a small deterministic
// compiler for BuildTargetShader, and the bookkeeping of built and replaced
// shaders (docs/standin/shaders.md).
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "records.h"
#include "replay.h"

namespace standin {

namespace {

// One record per key of the capture's shaders section, filled by ShaderLoader.
struct ShaderObject {
  std::unique_ptr<ShaderReflection> reflection;  // null: GetShader answers null
  rdcarray<ShaderEntryPoint> entryPoints;
  std::map<std::string, std::string> disassembly;  // by target
  bool pipelineBound = false;                      // GetShader answers only for this pipeline
  // Compared against GetShader's pipeline argument only when pipelineBound is set.
  ResourceId pipeline;
};

// Each load overload fills one record type from its JSON object through rd, which RecordLoader
// provides.
class ShaderLoader : public RecordLoader<ShaderLoader> {
 public:
  using RecordLoader<ShaderLoader>::load;

  void load(const json &v, ShaderEntryPoint &o) const {
    rd(v, "name", o.name);
    rd(v, "stage", o.stage);
  }
  void load(const json &v, ShaderCompileFlag &o) const {
    rd(v, "name", o.name);
    rd(v, "value", o.value);
  }
  // A flag list stands for the record that holds it.
  void load(const json &v, ShaderCompileFlags &o) const { load(v, o.flags); }
  void load(const json &v, ShaderSourceFile &o) const {
    rd(v, "filename", o.filename);
    rd(v, "contents", o.contents);
  }
  void load(const json &v, LineColumnInfo &o) const { rd(v, "fileIndex", o.fileIndex); }
  void load(const json &v, ShaderDebugInfo &o) const {
    rd(v, "compileFlags", o.compileFlags);
    rd(v, "files", o.files);
    rd(v, "entrySourceName", o.entrySourceName);
    rd(v, "entryLocation", o.entryLocation);
    rd(v, "editBaseFile", o.editBaseFile);
    rd(v, "encoding", o.encoding);
    rd(v, "compiler", o.compiler);
  }
  // rawBytesSize: the length of made-up byte code.
  void load(const json &v, ShaderReflection &o) const {
    rd(v, "entryPoint", o.entryPoint);
    rd(v, "stage", o.stage);
    rd(v, "debugInfo", o.debugInfo);
    size_t raw = 0;
    rd(v, "rawBytesSize", raw);
    o.rawBytes.resize(raw);
    // The bytes count 0, 1, 2 and so on, wrapping after 255. So a length of 300 ends with byte 43.
    for (size_t i = 0; i < raw; i++) o.rawBytes[i] = uint8_t(i);
  }
  void load(const json &v, ShaderObject &o) const {
    if (auto r = v.find("reflection"); r != v.end() && r->is_object()) {
      o.reflection = std::make_unique<ShaderReflection>();
      load(*r, *o.reflection);
    }
    // Without an explicit list, the reflection's own entry point and stage form the single entry
    // point.
    if (v.contains("entryPoints"))
      rd(v, "entryPoints", o.entryPoints);
    else if (o.reflection)
      o.entryPoints.push_back({o.reflection->entryPoint, o.reflection->stage});
    if (auto d = v.find("disassembly"); d != v.end() && d->is_object())
      for (const auto &[target, body] : d->items()) o.disassembly[target] = body.get<std::string>();
    // The mere presence of pipelineId binds the shader to that pipeline.
    if (v.contains("pipelineId")) {
      o.pipelineBound = true;
      rd(v, "pipelineId", o.pipeline);
    }
  }
};

// Returns the first flag with that name. An absent flag and an empty value both give "", and
// callers treat both as "use the default".
std::string flagValue(const ShaderCompileFlags &flags, const char *name) {
  for (const ShaderCompileFlag &f : flags.flags)
    if (f.name == name) return std::string(f.value.c_str(), f.value.size());
  return std::string();
}

const char *extensionOf(ShaderEncoding e) {
  switch (e) {
    case ShaderEncoding::GLSL: return "glsl";
    case ShaderEncoding::HLSL: return "hlsl";
    case ShaderEncoding::Slang: return "slang";
    // Every encoding other than GLSL, HLSL and Slang is named as spvasm.
    default: return "spvasm";
  }
}

// The log style an encoding's compiler writes unless a flag names another.
std::string defaultStyle(ShaderEncoding e) {
  switch (e) {
    case ShaderEncoding::HLSL:
    case ShaderEncoding::Slang: return "msvc";
    case ShaderEncoding::GLSL: return "source";
    default: return "colon";
  }
}

// Trims spaces and tabs only. A blank line becomes empty.
std::string ltrim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b);
}

}  // namespace

struct ShaderData {
  rdcarray<rdcstr> targets;
  std::map<uint64_t, ShaderObject> objects;
  std::set<uint64_t> built;                      // built and not yet freed
  std::map<uint64_t, uint64_t> replaced;         // original -> replacement
  std::map<uint64_t, std::string> builtSources;  // what each built shader was built from
  uint64_t replacements = 0;                     // counts ReplaceResource and RemoveReplacement
  // Each successful build takes the next id and increments this counter. Ids are never reused,
  // even after FreeTargetResource.
  uint64_t nextBuiltId = 20480;
};

// Loaded once on the first call. Every shader query and replacement goes through it, so the
// capture is read at most once.
ShaderData &StandinReplay::shaders() {
  if (m_shaders) return *m_shaders;
  m_shaders = std::make_shared<ShaderData>();
  ShaderData &data = *m_shaders;
  const json &cap = capture();
  // An explicit disassemblyTargets list wins. Otherwise the targets come from the capture's
  // driver, and an unknown driver gives an empty list.
  if (auto t = cap.find("disassemblyTargets"); t != cap.end() && t->is_array()) {
    for (const json &name : *t) data.targets.push_back(rdcstr(name.get<std::string>()));
  } else {
    // By default the targets of the capture's API.
    static const std::map<std::string, std::vector<std::string>> byDriver = {
        {"OpenGL", {"GLSL"}}, {"Vulkan", {"SPIR-V (RenderDoc)", "SPIR-V"}}, {"D3D11", {"DXBC"}}, {"D3D12", {"DXIL"}}};
    auto it = byDriver.find(cap.value("driver", std::string()));
    if (it != byDriver.end())
      for (const std::string &name : it->second) data.targets.push_back(rdcstr(name));
  }
  if (auto s = cap.find("shaders"); s != cap.end() && s->is_object()) {
    ShaderLoader loader;
    for (const auto &[key, v] : s->items()) {
      // The section's keys are id text, converted to the numeric id used throughout.
      ResourceId id = idFromText(key);
      ShaderObject &o = data.objects[id.id];
      loader.load(v, o);
      // Storing the id lets DisassembleShader find the object again from a reflection pointer
      // alone.
      if (o.reflection) o.reflection->resourceId = id;
    }
  }
  return data;
}

// withPipeline only appears in the trace; the list is the same either way.
rdcarray<rdcstr> StandinReplay::GetDisassemblyTargets(bool withPipeline) {
  trace(std::string("GetDisassemblyTargets withPipeline=") + (withPipeline ? "1" : "0"));
  return shaders().targets;
}

rdcarray<ShaderEntryPoint> StandinReplay::GetShaderEntryPoints(ResourceId shader) {
  trace("GetShaderEntryPoints " + std::to_string(shader.id));
  auto it = shaders().objects.find(shader.id);
  return it == shaders().objects.end() ? rdcarray<ShaderEntryPoint>() : it->second.entryPoints;
}

// By shader id (and pipeline, when the capture binds it to one); the stage must
// be the reflection's, and the name must be one of the entry points when the
// shader has several.
const ShaderReflection *StandinReplay::GetShader(ResourceId pipeline, ResourceId shader, ShaderEntryPoint entry) {
  trace("GetShader pipeline=" + std::to_string(pipeline.id) + " shader=" + std::to_string(shader.id) +
        " entry=" + std::string(entry.name.c_str(), entry.name.size()) + " stage=" + std::to_string(unsigned(entry.stage)));
  auto it = shaders().objects.find(shader.id);
  if (it == shaders().objects.end() || !it->second.reflection) return nullptr;
  const ShaderObject &o = it->second;
  // A pipeline-bound shader answers null for any other pipeline.
  if (o.pipelineBound && o.pipeline != pipeline) return nullptr;
  if (o.reflection->stage != entry.stage) return nullptr;
  // With zero or one entry point, the name is not checked and only the stage must match.
  if (o.entryPoints.size() > 1) {
    bool named = false;
    for (const ShaderEntryPoint &e : o.entryPoints) named = named || e.name == entry.name;
    if (!named) return nullptr;
  }
  return o.reflection.get();
}

// An unknown shader or a target the capture gives no text for yields an empty string.
rdcstr StandinReplay::DisassembleShader(ResourceId pipeline, const ShaderReflection *refl, const rdcstr &target) {
  std::string t(target.c_str(), target.size());
  trace("DisassembleShader " + std::to_string(pipeline.id) + " target=" + t);
  if (!refl) return rdcstr();
  auto it = shaders().objects.find(refl->resourceId.id);
  if (it == shaders().objects.end()) return rdcstr();
  auto d = it->second.disassembly.find(t);
  return d == it->second.disassembly.end() ? rdcstr() : rdcstr(d->second);
}

// A toy compiler working on the source as given, lines counted from 1:
// SYNTAX_ERROR anywhere or "#error text" fail the build, "#warning text" warns,
// "//@log text" puts text into the log unchanged (but for \r, a carriage return), and the entry point must
// appear in the source. Flags: standin.logStyle (msvc, colon, source, generic,
// none), standin.fileName (the file the msvc and colon forms name) and
// standin.echoSource (the log starts with every source line after "| ").
rdcpair<ResourceId, rdcstr> StandinReplay::BuildTargetShader(const rdcstr &entry, ShaderEncoding sourceEncoding,
                                                             const bytebuf &source, const ShaderCompileFlags &flags,
                                                             ShaderStage type) {
  ShaderData &data = shaders();
  std::string src(reinterpret_cast<const char *>(source.data()), source.size());
  std::string entryName(entry.c_str(), entry.size());
  std::string style = flagValue(flags, "standin.logStyle");
  if (style.empty()) style = defaultStyle(sourceEncoding);
  std::string file = flagValue(flags, "standin.fileName");
  // The default file name follows the encoding, such as shader.hlsl. The msvc and colon styles
  // print it.
  if (file.empty()) file = std::string("shader.") + extensionOf(sourceEncoding);

  std::string log;
  int errors = 0;
  // Counts errors for every style. The "none" style, and any unrecognised style, writes nothing
  // from here.
  auto report = [&](bool error, size_t line, size_t column, const std::string &message) {
    if (error) errors++;
    const std::string sev = error ? "error" : "warning";
    const std::string l = std::to_string(line), c = std::to_string(column);
    if (style == "msvc")
      log += file + "(" + l + "," + c + "): " + sev + (error ? " X3000: " : " X3206: ") + message + "\n";
    else if (style == "colon")
      log += file + ":" + l + ":" + c + ": " + sev + ": " + message + "\n";
    else if (style == "source")
      log += std::string(error ? "ERROR" : "WARNING") + ": 0:" + l + ": " + message + "\n";
    else if (style == "generic")
      log += sev + ": " + message + "\n";
  };

  std::vector<std::string> lines;
  // Splits on \n only, so \r stays in CRLF lines. A trailing newline adds no empty line: "a\nb\n"
  // gives 2 lines, and an empty source gives none.
  for (size_t pos = 0; pos < src.size();) {
    size_t lf = src.find('\n', pos);
    size_t end = lf == std::string::npos ? src.size() : lf;
    lines.push_back(src.substr(pos, end - pos));
    pos = end + 1;
  }
  // The echo comes before any message, whatever the build's outcome.
  if (flagValue(flags, "standin.echoSource") == "1")
    for (const std::string &l : lines) log += "| " + l + "\n";
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string &line = lines[i];
    std::string body = ltrim(line);
    // The checks run in this order, so a //@log line is never an error even when it contains
    // SYNTAX_ERROR.
    if (body.rfind("//@log ", 0) == 0) {
      std::string verbatim = body.substr(7);
      // Replaces the two characters backslash and r with a real carriage return.
      for (size_t at; (at = verbatim.find("\\r")) != std::string::npos;) verbatim.replace(at, 2, 1, '\r');
      log += verbatim + "\n";
    } else if (size_t at = line.find("SYNTAX_ERROR"); at != std::string::npos) {
      report(true, i + 1, at + 1, "syntax error: unexpected token 'SYNTAX_ERROR'");
    } else if (body.rfind("#error", 0) == 0) {
      // Matches as a prefix, so "#errorfoo" reports "foo".
      report(true, i + 1, 1, ltrim(body.substr(6)));
    } else if (body.rfind("#warning", 0) == 0) {
      report(false, i + 1, 1, ltrim(body.substr(8)));
    }
  }
  // The entry point need only occur as a substring anywhere, including in comments. An empty name
  // always fails.
  if (entryName.empty() || src.find(entryName) == std::string::npos) {
    errors++;
    if (style != "none") log += "error: entry point '" + entryName + "' not found\n";
  }
  if (errors > 0 && (style == "msvc" || style == "colon")) log += "Compilation failed.\n";
  // For example, two errors in source style add "ERROR: 2 compilation errors.  No code
  // generated.".
  if (errors > 0 && style == "source")
    log += "ERROR: " + std::to_string(errors) + " compilation errors.  No code generated.\n";

  // A failed build returns a null id together with the log.
  ResourceId built;
  if (errors == 0) {
    built = ResourceId(data.nextBuiltId++);
    data.built.insert(built.id);
    data.builtSources[built.id] = src;
  }
  std::string flagText;
  for (const ShaderCompileFlag &f : flags.flags) {
    if (!flagText.empty()) flagText += ',';
    flagText.append(f.name.c_str(), f.name.size()).append("=").append(f.value.c_str(), f.value.size());
  }
  trace("BuildTargetShader entry=" + entryName + " encoding=" + std::to_string(uint32_t(sourceEncoding)) +
        " stage=" + std::to_string(unsigned(type)) + " bytes=" + std::to_string(source.size()) + " flags=" + flagText +
        " -> " + std::to_string(built.id));
  return {built, rdcstr(log)};
}

// The replacement is recorded even when the id is unknown. The generation bump makes drawVersion
// invalidate drawn textures.
void StandinReplay::ReplaceResource(ResourceId original, ResourceId replacement) {
  trace("ReplaceResource " + std::to_string(original.id) + " " + std::to_string(replacement.id));
  ShaderData &data = shaders();
  if (!data.built.count(replacement.id)) trace("VIOLATION ReplaceResource with unknown shader " + std::to_string(replacement.id));
  data.replaced[original.id] = replacement.id;
  data.replacements++;
}

// The generation rises even when nothing was replaced, which still forces drawn textures to be
// rebuilt.
void StandinReplay::RemoveReplacement(ResourceId original) {
  trace("RemoveReplacement " + std::to_string(original.id));
  shaders().replaced.erase(original.id);
  shaders().replacements++;
}

// Returns true with an empty source when the replacement was freed or never built, so lookOf draws
// magenta for it.
bool StandinReplay::replacementSource(ResourceId original, std::string &source) {
  ShaderData &data = shaders();
  auto it = data.replaced.find(original.id);
  if (it == data.replaced.end()) return false;
  auto src = data.builtSources.find(it->second);
  source = src == data.builtSources.end() ? std::string() : src->second;
  return true;
}

// Before shaders() has run, no replacement can exist, so the generation is 0.
uint64_t StandinReplay::replacementGeneration() { return m_shaders ? m_shaders->replacements : 0; }

// The built shader's source is dropped, but any replacement pointing at it is kept, so the
// original then draws as magenta.
void StandinReplay::FreeTargetResource(ResourceId id) {
  trace("FreeTargetResource " + std::to_string(id.id));
  ShaderData &data = shaders();
  if (!data.built.erase(id.id)) trace("VIOLATION FreeTargetResource of unknown or freed " + std::to_string(id.id));
  data.builtSources.erase(id.id);
  for (const auto &[original, replacement] : data.replaced)
    if (replacement == id.id) trace("VIOLATION FreeTargetResource of " + std::to_string(id.id) + " still replacing " + std::to_string(original));
}

// Run at shutdown: any remaining replacement or unfreed build is traced once with both counts.
void checkShadersAtShutdown(const ShaderData &shaders) {
  if (!shaders.replaced.empty() || !shaders.built.empty())
    trace("VIOLATION Shutdown with " + std::to_string(shaders.replaced.size()) + " replacements and " +
          std::to_string(shaders.built.size()) + " built shaders live");
}

}  // namespace standin
