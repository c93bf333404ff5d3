#include "frame.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "records.h"

namespace standin {

// Strings stand for values a JSON number cannot hold. Any other string goes through std::stod,
// which throws on text that is not a number. A non-string must be a JSON number.
double doubleFrom(const json &v) {
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == "Inf") return std::numeric_limits<double>::infinity();
    if (s == "-Inf") return -std::numeric_limits<double>::infinity();
    return std::stod(s);
  }
  return v.get<double>();
}

namespace {

// Maps each name accepted in a "flags" list to its bit. The map is built once, on first use, and
// shared by every later call.
const std::map<std::string, uint32_t> &actionFlagNames() {
  static const std::map<std::string, uint32_t> names = {
      // clang-format off
      {"Clear", 0x1},         {"Drawcall", 0x2},         {"Dispatch", 0x4},
      {"MeshDispatch", 0x8},  {"CmdList", 0x10},         {"SetMarker", 0x20},
      {"PushMarker", 0x40},   {"PopMarker", 0x80},       {"Present", 0x100},
      {"MultiAction", 0x200}, {"Copy", 0x400},           {"Resolve", 0x800},
      {"GenMips", 0x1000},    {"PassBoundary", 0x2000},  {"DispatchRay", 0x4000},
      {"BuildAccStruct", 0x8000}, {"Indexed", 0x10000},  {"Instanced", 0x20000},
      {"Auto", 0x40000},      {"Indirect", 0x80000},
      // clang-format on
  };
  return names;
}

// The frame's records. The stand-in's own defaults, where they differ from the
// record's, are set before reading.
class FrameLoader : public RecordLoader<FrameLoader> {
 public:
  using RecordLoader<FrameLoader>::load;

  void load(const json &v, APIEvent &o) const {
    rd(v, "eventId", o.eventId);
    rd(v, "chunkIndex", o.chunkIndex);
  }
  // eventId is read first so that actionId can default to it: {"eventId": 7} gives actionId 7, and
  // an explicit "actionId" overrides that.
  void load(const json &v, ActionDescription &o) const {
    rd(v, "eventId", o.eventId);
    o.actionId = o.eventId;
    rd(v, "actionId", o.actionId);
    rd(v, "name", o.customName);
    // Flags go through actionFlagsFrom, so both a number and a list of names are accepted.
    if (auto flags = v.find("flags"); flags != v.end()) o.flags = actionFlagsFrom(*flags);
    rd(v, "numIndices", o.numIndices);
    // Defaults to one instance, so an action without "numInstances" still counts as drawn once.
    o.numInstances = 1;
    rd(v, "numInstances", o.numInstances);
    rd(v, "baseVertex", o.baseVertex);
    rd(v, "indexOffset", o.indexOffset);
    rd(v, "vertexOffset", o.vertexOffset);
    rd(v, "instanceOffset", o.instanceOffset);
    rd(v, "drawIndex", o.drawIndex);
    rd(v, "dispatchDimension", o.dispatchDimension);
    rd(v, "outputs", o.outputs);
    rd(v, "depthOut", o.depthOut);
    rd(v, "copySource", o.copySource);
    rd(v, "copyDestination", o.copyDestination);
    rd(v, "events", o.events);
    rd(v, "children", o.children);
  }
  void load(const json &v, ResourceDescription &o) const {
    rd(v, "id", o.resourceId);
    rd(v, "type", o.type);
    rd(v, "name", o.name);
  }
  void load(const json &v, TextureDescription &o) const {
    rd(v, "id", o.resourceId);
    rd(v, "format", o.format);
    rd(v, "type", o.type);
    rd(v, "dimension", o.dimension);
    // Width and height default to 1 before reading, so a texture described without them is never
    // zero-sized. The other fields keep the record's defaults.
    o.width = 1;
    o.height = 1;
    rd(v, "width", o.width);
    rd(v, "height", o.height);
    rd(v, "depth", o.depth);
    rd(v, "mips", o.mips);
    rd(v, "arraySize", o.arraysize);
    rd(v, "cubemap", o.cubemap);
    rd(v, "creationFlags", o.creationFlags);
    rd(v, "msQual", o.msQual);
    rd(v, "msSamp", o.msSamp);
    rd(v, "byteSize", o.byteSize);
  }
  void load(const json &v, BufferDescription &o) const {
    rd(v, "id", o.resourceId);
    rd(v, "creationFlags", o.creationFlags);
    rd(v, "length", o.length);
  }
  // A debug message is given as a bare string, not an object. Any other JSON value throws in get.
  void load(const json &v, DebugMessage &o) const { o.description = rdcstr(v.get<std::string>()); }
  void load(const json &v, CounterResult &o) const {
    rd(v, "eventId", o.eventId);
    rd(v, "counter", o.counter);
    // A missing "value" reads as 0.0. Through doubleFrom, "NaN", "Inf" and "-Inf" are accepted
    // too.
    o.value.d = doubleFrom(v.value("value", json(0.0)));
  }
};

// Names accepted for a parameter's "type". fillObject turns a name that is not listed here into
// SDBasic::Null.
const std::map<std::string, SDBasic> &basetypeNames() {
  static const std::map<std::string, SDBasic> names = {
      // clang-format off
      {"chunk", SDBasic::Chunk},     {"struct", SDBasic::Struct},   {"array", SDBasic::Array},
      {"null", SDBasic::Null},       {"buffer", SDBasic::Buffer},   {"string", SDBasic::String},
      {"enum", SDBasic::Enum},       {"uint", SDBasic::UnsignedInteger},
      {"int", SDBasic::SignedInteger}, {"float", SDBasic::Float}, {"bool", SDBasic::Boolean},
      {"char", SDBasic::Character},  {"resource", SDBasic::Resource},
      // clang-format on
  };
  return names;
}

// Declared ahead because fillObject and buildObject call each other when they build "children".
SDObject *buildObject(const json &setting, FrameData &frame);

// A parameter object of the structured data from its description (docs/standin/inspection.md).
void fillObject(SDObject &o, const json &setting, FrameData &frame) {
  FrameLoader loader;
  loader.rd(setting, "name", o.name);
  // A missing type counts as "null". A number is cast straight to SDBasic, and a value that is
  // neither a number nor a string throws in get.
  const json type = setting.value("type", json("null"));
  if (type.is_number()) {
    o.type.basetype = SDBasic(type.get<uint32_t>());
  } else {
    auto it = basetypeNames().find(type.get<std::string>());
    o.type.basetype = it == basetypeNames().end() ? SDBasic::Null : it->second;
  }
  loader.rd(setting, "flags", o.type.flags);
  // nullString sets bit 0x8 on top of whatever "flags" gave.
  if (setting.value("nullString", false)) o.type.flags |= 0x8;
  auto value = setting.find("value");
  // A null or missing value leaves data at its defaults. The value is read as the basetype chosen
  // above, so a mismatched JSON type throws.
  if (value != setting.end() && !value->is_null()) {
    switch (o.type.basetype) {
      case SDBasic::UnsignedInteger: o.data.basic.u = value->get<uint64_t>(); break;
      case SDBasic::SignedInteger: o.data.basic.i = value->get<int64_t>(); break;
      case SDBasic::Float: o.data.basic.d = doubleFrom(*value); break;
      case SDBasic::Boolean: o.data.basic.b = value->get<bool>(); break;
      // A character may be given as text, of which only the first byte counts ("" gives '\0'), or
      // as a number cast to char.
      case SDBasic::Character:
        if (value->is_string()) {
          std::string c = value->get<std::string>();
          o.data.basic.c = c.empty() ? '\0' : c[0];
        } else {
          o.data.basic.c = char(value->get<int>());
        }
        break;
      case SDBasic::Resource:
        o.data.basic.id = idFrom(*value);
        break;
      case SDBasic::String:
      case SDBasic::Enum: o.data.str = rdcstr(value->get<std::string>()); break;
      default: break;
    }
  }
  // For enums the string read above is the text, and the number comes from enumValue, 0 when
  // absent.
  if (o.type.basetype == SDBasic::Enum) {
    o.data.basic.u = 0;
    loader.rd(setting, "enumValue", o.data.basic.u);
  }
  auto children = setting.find("children");
  if (children != setting.end()) {
    // A number n makes n blank Null children, so "children": 3 adds three objects. A list builds
    // one child per entry, and a null entry stays a null pointer.
    if (children->is_number()) {
      json blank = {{"type", "null"}};
      for (size_t i = 0; i < children->get<size_t>(); i++) o.children.push_back(buildObject(blank, frame));
    } else {
      for (const json &c : *children) o.children.push_back(c.is_null() ? nullptr : buildObject(c, frame));
    }
  }
}

// Ownership stays with frame.ownedObjects. The raw pointer handed back lives as long as the
// FrameData.
SDObject *buildObject(const json &setting, FrameData &frame) {
  auto obj = std::make_unique<SDObject>();
  fillObject(*obj, setting, frame);
  SDObject *raw = obj.get();
  frame.ownedObjects.push_back(std::move(obj));
  return raw;
}

// The library's generator for lazily created parameters of a chunk.
SDObject *generateChild(const SDObject *parent, size_t index) {
  // generatorContext is set only by loadChunk, to a LazyChildren that the frame owns. The trace
  // names the parent's name and the index asked for.
  auto *lazy = static_cast<LazyChildren *>(parent->generatorContext);
  std::string where = std::string(parent->name.c_str(), parent->name.size()) + " " + std::to_string(index);
  // An index past the specs, or one whose spec is null (a null param rather than a lazy one),
  // yields no object.
  if (!lazy || index >= lazy->specs.size() || lazy->specs[index].is_null()) {
    trace("SDGenerate " + where + " absent");
    return nullptr;
  }
  trace("SDGenerate " + where + " created");
  // Each call builds a new object, owned by the frame.
  return buildObject(lazy->specs[index], *lazy->frame);
}

// Builds one chunk whose type name is its own name. Its params become its children, in order.
void loadChunk(const json &ch, FrameData &frame) {
  auto chunk = std::make_unique<SDChunk>();
  chunk->name = rdcstr(ch.value("name", std::string()));
  chunk->type.basetype = SDBasic::Chunk;
  chunk->type.name = chunk->name;
  std::unique_ptr<LazyChildren> lazy;
  if (ch.contains("params")) {
    const json &params = ch["params"];
    for (size_t i = 0; i < params.size(); i++) {
      const json &p = params[i];
      bool isLazy = p.is_object() && p.value("lazy", false);
      // Both null and lazy params leave a null child at the same index, so the chunk keeps its
      // parameter count, but only lazy ones keep a spec. For example, params [null, {"lazy": true,
      // ...}, {...}] give children [null, null, built] and specs [null, spec, null].
      if (p.is_null() || isLazy) {
        if (!lazy) {
          lazy = std::make_unique<LazyChildren>();
          lazy->frame = &frame;
        }
        // Sized to the whole params list so that a spec's index matches its child's index.
        // Repeated resizes to the same size change nothing.
        lazy->specs.resize(params.size());
        if (isLazy) lazy->specs[i] = p;
        chunk->children.push_back(nullptr);
      } else {
        chunk->children.push_back(buildObject(p, frame));
      }
    }
  }
  // The generator is installed only when some child was left empty. The LazyChildren moves into
  // frame.lazyChildren, so the context pointer stays valid while the frame lives.
  if (lazy) {
    chunk->generator = generateChild;
    chunk->generatorContext = lazy.get();
    frame.lazyChildren.push_back(std::move(lazy));
  }
  // The structured file holds only the raw pointer; ownedChunks keeps the chunk alive.
  frame.structured.chunks.push_back(chunk.get());
  frame.ownedChunks.push_back(std::move(chunk));
}

}  // namespace

// upper_bound finds the first entry after eventId, so the one before it is the latest entry at or
// before eventId. With entries at 10 and 20, event 5 gives data, events 10 and 15 give the entry
// at 10, and event 25 gives the entry at 20.
const std::vector<uint8_t> &BufferBytes::at(uint32_t eventId) const {
  auto it = dataAt.upper_bound(eventId);
  if (it == dataAt.begin()) return data;
  return std::prev(it)->second;
}

// The first key found, in the order hex, bytes, text, iota, iota32, decides the form. Only the
// u16, u32 and f32 lists combine, and they are appended in that order. Anything but an object
// gives no bytes.
std::vector<uint8_t> bytesFrom(const json &v) {
  std::vector<uint8_t> out;
  if (!v.is_object()) return out;
  if (v.contains("hex")) {
    std::string hex = v["hex"].get<std::string>();
    // Reads two hex digits per byte, and an odd last digit is dropped: "0aff1" gives 0x0a, 0xff.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  } else if (v.contains("bytes")) {
    for (const json &b : v["bytes"]) out.push_back(b.get<uint8_t>());
  } else if (v.contains("text")) {
    std::string t = v["text"].get<std::string>();
    out.assign(t.begin(), t.end());
  } else if (v.contains("iota")) {
    size_t n = v["iota"].get<size_t>();
    // Bytes count up from 0 and wrap after 255, so 258 bytes end with 254, 255, 0, 1.
    for (size_t i = 0; i < n; i++) out.push_back(uint8_t(i & 0xFF));
  } else if (v.contains("iota32")) {
    size_t n = v["iota32"].get<size_t>();
    // Writes n 32-bit words, 0 to n-1, in host byte order, 4n bytes in all.
    out.resize(n * 4);
    for (size_t i = 0; i < n; i++) {
      uint32_t w = uint32_t(i);
      std::memcpy(out.data() + 4 * i, &w, 4);
    }
  } else {
    auto append = [&out](const void *p, size_t n) {
      const auto *b = static_cast<const uint8_t *>(p);
      out.insert(out.end(), b, b + n);
    };
    // Values are copied in host byte order. The f32 list also accepts the strings that doubleFrom
    // knows.
    if (v.contains("u16"))
      for (const json &x : v["u16"]) {
        uint16_t w = x.get<uint16_t>();
        append(&w, 2);
      }
    if (v.contains("u32"))
      for (const json &x : v["u32"]) {
        uint32_t w = x.get<uint32_t>();
        append(&w, 4);
      }
    if (v.contains("f32"))
      for (const json &x : v["f32"]) {
        float w = float(doubleFrom(x));
        append(&w, 4);
      }
  }
  return out;
}

namespace {

// A stat given as a number is its call count. Given as an object, it supplies calls and, for
// records that have a sets member, sets. An absent key or any other kind of value leaves the
// record at its defaults.
template <typename T>
T statFrom(const json &stats, const char *key) {
  T rec;
  auto it = stats.find(key);
  if (it == stats.end()) return rec;
  if (it->is_number()) {
    rec.calls = it->get<uint32_t>();
  } else if (it->is_object()) {
    // Only `calls` is common to every record; `sets` marks the others as present.
    rec.calls = it->value("calls", 0u);
    if constexpr (requires { rec.sets; }) rec.sets = it->value("sets", 0u);
  }
  return rec;
}

template <typename T>
rdcarray<T> stageStatsFrom(const json &stats, const char *key) {
  rdcarray<T> out;
  auto it = stats.find(key);
  // A missing key, or one that is not an array, gives an empty list.
  if (it == stats.end() || !it->is_array()) return out;
  for (const json &e : *it) {
    // Each element is wrapped under a key so that statFrom can read it, which keeps the
    // number-or-object rules for every per-stage entry.
    json one = {{"x", e}};
    out.push_back(statFrom<T>(one, "x"));
  }
  return out;
}

}  // namespace

// A non-object gives a default FrameDescription.
FrameDescription frameInfoFrom(const json &v) {
  FrameDescription d;
  if (!v.is_object()) return d;
  FrameLoader loader;
  loader.rd(v, "frameNumber", d.frameNumber);
  loader.rd(v, "uncompressedFileSize", d.uncompressedFileSize);
  loader.rd(v, "compressedFileSize", d.compressedFileSize);
  loader.rd(v, "persistentSize", d.persistentSize);
  loader.rd(v, "initDataSize", d.initDataSize);
  loader.rd(v, "debugMessages", d.debugMessages);
  auto stats = v.find("stats");
  if (stats != v.end() && stats->is_object()) {
    const json &s = *stats;
    // recorded defaults to true once a stats object is present.
    d.stats.recorded = s.value("recorded", true);
    d.stats.constants = stageStatsFrom<ConstantBindStats>(s, "constants");
    d.stats.samplers = stageStatsFrom<SamplerBindStats>(s, "samplers");
    d.stats.resources = stageStatsFrom<ResourceBindStats>(s, "resources");
    d.stats.shaders = stageStatsFrom<ShaderChangeStats>(s, "shaders");
    d.stats.updates = statFrom<ResourceUpdateStats>(s, "updates");
    d.stats.draws = statFrom<DrawcallStats>(s, "draws");
    d.stats.dispatches = statFrom<DispatchStats>(s, "dispatches");
    d.stats.indices = statFrom<IndexBindStats>(s, "indices");
    d.stats.vertices = statFrom<VertexBindStats>(s, "vertices");
    d.stats.layouts = statFrom<LayoutBindStats>(s, "layouts");
    d.stats.blends = statFrom<BlendStats>(s, "blends");
    d.stats.depths = statFrom<DepthStencilStats>(s, "depths");
    d.stats.rasters = statFrom<RasterizationStats>(s, "rasters");
    d.stats.outputs = statFrom<OutputTargetStats>(s, "outputs");
  }
  return d;
}

// A number is taken as the bits themselves. A list ORs the named bits and skips unknown names, so
// ["Drawcall", "Indexed"] gives 0x10002. Anything else gives 0.
uint32_t actionFlagsFrom(const json &v) {
  if (v.is_number()) return v.get<uint32_t>();
  uint32_t flags = 0;
  if (v.is_array())
    for (const json &n : v) {
      auto it = actionFlagNames().find(n.get<std::string>());
      if (it != actionFlagNames().end()) flags |= it->second;
    }
  return flags;
}

void loadFrame(const json &c, FrameData &frame) {
  FrameLoader loader;
  loader.rd(c, "actions", frame.actions);

  if (c.contains("chunks")) {
    // Any "chunks" key marks a structured file, even an empty list. A null chunk is kept as a null
    // entry so that chunk indices still match.
    frame.hasStructuredFile = true;
    for (const json &ch : c["chunks"]) {
      if (ch.is_null())
        frame.structured.chunks.push_back(nullptr);
      else
        loadChunk(ch, frame);
    }
  }

  loader.rd(c, "resources", frame.resources);
  loader.rd(c, "textures", frame.textures);
  loader.rd(c, "unlistedTextures", frame.unlistedTextures);

  if (c.contains("buffers")) {
    for (const json &b : c["buffers"]) {
      BufferBytes bytes;
      bytes.data = bytesFrom(b.value("data", json()));
      // dataAt keys are JSON object keys, parsed as decimal event ids by std::stoul.
      if (b.contains("dataAt"))
        for (auto &[event, data] : b["dataAt"].items()) bytes.dataAt[uint32_t(std::stoul(event))] = bytesFrom(data);
      bytes.overlong = b.value("overlong", uint64_t(0));
      BufferDescription d;
      // length defaults to the byte count before load, and an explicit "length" overrides it.
      d.length = bytes.data.size();
      loader.load(b, d);
      // Bytes are stored by resource id even for hidden buffers, which are left out of the listed
      // buffers. A repeated id replaces the earlier bytes.
      frame.bufferBytes[d.resourceId.id] = std::move(bytes);
      if (!b.value("hidden", false)) frame.buffers.push_back(std::move(d));
    }
  }

  // Stored unparsed; a missing "frame" gives an empty object.
  frame.frameInfo = c.value("frame", json::object());

  if (c.contains("counters")) {
    const json &k = c["counters"];
    loader.rd(k, "list", frame.counterList);
    loader.rd(k, "results", frame.counterResults);
  }
}

}  // namespace standin
