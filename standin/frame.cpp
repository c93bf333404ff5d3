#include "frame.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

namespace standin {

namespace {

const std::map<std::string, uint32_t> &actionFlagNames() {
  static const std::map<std::string, uint32_t> names = {
      {"Clear", 0x1},         {"Drawcall", 0x2},         {"Dispatch", 0x4},
      {"MeshDispatch", 0x8},  {"CmdList", 0x10},         {"SetMarker", 0x20},
      {"PushMarker", 0x40},   {"PopMarker", 0x80},       {"Present", 0x100},
      {"MultiAction", 0x200}, {"Copy", 0x400},           {"Resolve", 0x800},
      {"GenMips", 0x1000},    {"PassBoundary", 0x2000},  {"DispatchRay", 0x4000},
      {"BuildAccStruct", 0x8000}, {"Indexed", 0x10000},  {"Instanced", 0x20000},
      {"Auto", 0x40000},      {"Indirect", 0x80000},
  };
  return names;
}

ResourceId idFrom(const json &v, const char *key) {
  auto it = v.find(key);
  if (it == v.end()) return ResourceId();
  if (it->is_string()) return ResourceId(std::stoull(it->get<std::string>()));
  return ResourceId(it->get<uint64_t>());
}

void loadAction(const json &j, ActionDescription &a) {
  a.eventId = j.value("eventId", 0u);
  a.actionId = j.value("actionId", a.eventId);
  a.customName = rdcstr(j.value("name", std::string()));
  a.flags = actionFlagsFrom(j.value("flags", json(0)));
  a.numIndices = j.value("numIndices", 0u);
  a.numInstances = j.value("numInstances", 1u);
  a.baseVertex = j.value("baseVertex", 0);
  a.indexOffset = j.value("indexOffset", 0u);
  a.vertexOffset = j.value("vertexOffset", 0u);
  a.instanceOffset = j.value("instanceOffset", 0u);
  a.drawIndex = j.value("drawIndex", 0u);
  if (j.contains("dispatchDimension"))
    for (size_t i = 0; i < 3 && i < j["dispatchDimension"].size(); i++)
      a.dispatchDimension[i] = j["dispatchDimension"][i].get<uint32_t>();
  if (j.contains("outputs"))
    for (size_t i = 0; i < 8 && i < j["outputs"].size(); i++)
      a.outputs[i] = ResourceId(j["outputs"][i].get<uint64_t>());
  a.depthOut = idFrom(j, "depthOut");
  a.copySource = idFrom(j, "copySource");
  a.copyDestination = idFrom(j, "copyDestination");
  if (j.contains("events")) {
    for (const json &e : j["events"]) {
      APIEvent ev;
      ev.eventId = e.value("eventId", 0u);
      ev.chunkIndex = e.value("chunkIndex", 0u);
      a.events.push_back(ev);
    }
  }
  if (j.contains("children")) {
    a.children.resize(j["children"].size());
    for (size_t i = 0; i < j["children"].size(); i++) loadAction(j["children"][i], a.children[i]);
  }
}


const std::map<std::string, SDBasic> &basetypeNames() {
  static const std::map<std::string, SDBasic> names = {
      {"chunk", SDBasic::Chunk},     {"struct", SDBasic::Struct},   {"array", SDBasic::Array},
      {"null", SDBasic::Null},       {"buffer", SDBasic::Buffer},   {"string", SDBasic::String},
      {"enum", SDBasic::Enum},       {"uint", SDBasic::UnsignedInteger},
      {"int", SDBasic::SignedInteger}, {"float", SDBasic::Float}, {"bool", SDBasic::Boolean},
      {"char", SDBasic::Character},  {"resource", SDBasic::Resource},
  };
  return names;
}

}  // namespace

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

SDObject *buildObject(const json &setting, FrameData &frame);

// A parameter object of the structured data from its description (docs/standin/inspection.md).
void fillObject(SDObject &o, const json &setting, FrameData &frame) {
  o.name = rdcstr(setting.value("name", std::string()));
  const json type = setting.value("type", json("null"));
  if (type.is_number()) {
    o.type.basetype = SDBasic(type.get<uint32_t>());
  } else {
    auto it = basetypeNames().find(type.get<std::string>());
    o.type.basetype = it == basetypeNames().end() ? SDBasic::Null : it->second;
  }
  o.type.flags = setting.value("flags", 0u);
  if (setting.value("nullString", false)) o.type.flags |= 0x8;
  auto value = setting.find("value");
  if (value != setting.end() && !value->is_null()) {
    switch (o.type.basetype) {
      case SDBasic::UnsignedInteger: o.data.basic.u = value->get<uint64_t>(); break;
      case SDBasic::SignedInteger: o.data.basic.i = value->get<int64_t>(); break;
      case SDBasic::Float: o.data.basic.d = doubleFrom(*value); break;
      case SDBasic::Boolean: o.data.basic.b = value->get<bool>(); break;
      case SDBasic::Character:
        if (value->is_string()) {
          std::string c = value->get<std::string>();
          o.data.basic.c = c.empty() ? '\0' : c[0];
        } else {
          o.data.basic.c = char(value->get<int>());
        }
        break;
      case SDBasic::Resource:
        o.data.basic.id = value->is_string() ? ResourceId(std::stoull(value->get<std::string>()))
                                             : ResourceId(value->get<uint64_t>());
        break;
      case SDBasic::String:
      case SDBasic::Enum: o.data.str = rdcstr(value->get<std::string>()); break;
      default: break;
    }
  }
  if (o.type.basetype == SDBasic::Enum) o.data.basic.u = setting.value("enumValue", uint64_t(0));
  auto children = setting.find("children");
  if (children != setting.end()) {
    if (children->is_number()) {
      json blank = {{"type", "null"}};
      for (size_t i = 0; i < children->get<size_t>(); i++) o.children.push_back(buildObject(blank, frame));
    } else {
      for (const json &c : *children) o.children.push_back(c.is_null() ? nullptr : buildObject(c, frame));
    }
  }
}

SDObject *buildObject(const json &setting, FrameData &frame) {
  auto obj = std::make_unique<SDObject>();
  fillObject(*obj, setting, frame);
  SDObject *raw = obj.get();
  frame.ownedObjects.push_back(std::move(obj));
  return raw;
}

// The library's generator for lazily created parameters of a chunk.
SDObject *generateChild(const SDObject *parent, size_t index) {
  auto *lazy = static_cast<LazyChildren *>(parent->generatorContext);
  std::string where = std::string(parent->name.c_str(), parent->name.size()) + " " + std::to_string(index);
  if (!lazy || index >= lazy->specs.size() || lazy->specs[index].is_null()) {
    trace("SDGenerate " + where + " absent");
    return nullptr;
  }
  trace("SDGenerate " + where + " created");
  return buildObject(lazy->specs[index], *lazy->frame);
}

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
      if (p.is_null() || isLazy) {
        if (!lazy) {
          lazy = std::make_unique<LazyChildren>();
          lazy->frame = &frame;
        }
        lazy->specs.resize(params.size());
        if (isLazy) lazy->specs[i] = p;
        chunk->children.push_back(nullptr);
      } else {
        chunk->children.push_back(buildObject(p, frame));
      }
    }
  }
  if (lazy) {
    chunk->generator = generateChild;
    chunk->generatorContext = lazy.get();
    frame.lazyChildren.push_back(std::move(lazy));
  }
  frame.structured.chunks.push_back(chunk.get());
  frame.ownedChunks.push_back(std::move(chunk));
}

}  // namespace

const std::vector<uint8_t> &BufferBytes::at(uint32_t eventId) const {
  auto it = dataAt.upper_bound(eventId);
  if (it == dataAt.begin()) return data;
  return std::prev(it)->second;
}

std::vector<uint8_t> bytesFrom(const json &v) {
  std::vector<uint8_t> out;
  if (!v.is_object()) return out;
  if (v.contains("hex")) {
    std::string hex = v["hex"].get<std::string>();
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  } else if (v.contains("bytes")) {
    for (const json &b : v["bytes"]) out.push_back(b.get<uint8_t>());
  } else if (v.contains("text")) {
    std::string t = v["text"].get<std::string>();
    out.assign(t.begin(), t.end());
  } else if (v.contains("iota")) {
    size_t n = v["iota"].get<size_t>();
    for (size_t i = 0; i < n; i++) out.push_back(uint8_t(i & 0xFF));
  } else if (v.contains("iota32")) {
    size_t n = v["iota32"].get<size_t>();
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
  if (it == stats.end() || !it->is_array()) return out;
  for (const json &e : *it) {
    json one = {{"x", e}};
    out.push_back(statFrom<T>(one, "x"));
  }
  return out;
}

}  // namespace

FrameDescription frameInfoFrom(const json &v) {
  FrameDescription d;
  if (!v.is_object()) return d;
  d.frameNumber = v.value("frameNumber", 0u);
  d.uncompressedFileSize = v.value("uncompressedFileSize", uint64_t(0));
  d.compressedFileSize = v.value("compressedFileSize", uint64_t(0));
  d.persistentSize = v.value("persistentSize", uint64_t(0));
  d.initDataSize = v.value("initDataSize", uint64_t(0));
  if (v.contains("debugMessages"))
    for (const json &m : v["debugMessages"]) {
      DebugMessage msg;
      msg.description = rdcstr(m.get<std::string>());
      d.debugMessages.push_back(std::move(msg));
    }
  auto stats = v.find("stats");
  if (stats != v.end() && stats->is_object()) {
    const json &s = *stats;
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

ResourceFormat formatFrom(const json &v) {
  ResourceFormat f;
  if (!v.is_object()) return f;
  f.type = ResourceFormatType(v.value("type", 0u));
  f.compType = CompType(v.value("compType", 0u));
  f.compCount = uint8_t(v.value("compCount", 0u));
  f.compByteWidth = uint8_t(v.value("compByteWidth", 0u));
  f.flags = uint16_t(v.value("flags", 0u));
  if (v.value("bgra", false)) f.flags |= uint16_t(ResourceFormatFlags::BGRAOrder);
  return f;
}

void loadFrame(const json &c, FrameData &frame) {
  if (c.contains("actions")) {
    frame.actions.resize(c["actions"].size());
    for (size_t i = 0; i < c["actions"].size(); i++) loadAction(c["actions"][i], frame.actions[i]);
  }

  if (c.contains("chunks")) {
    frame.hasStructuredFile = true;
    for (const json &ch : c["chunks"]) {
      if (ch.is_null())
        frame.structured.chunks.push_back(nullptr);
      else
        loadChunk(ch, frame);
    }
  }

  if (c.contains("resources")) {
    for (const json &r : c["resources"]) {
      ResourceDescription d;
      d.resourceId = idFrom(r, "id");
      d.type = r.value("type", 0u);
      d.name = rdcstr(r.value("name", std::string()));
      frame.resources.push_back(std::move(d));
    }
  }

  if (c.contains("textures")) {
    for (const json &t : c["textures"]) {
      TextureDescription d;
      d.resourceId = idFrom(t, "id");
      d.format = formatFrom(t.value("format", json::object()));
      d.type = TextureType(t.value("type", 4u));
      d.dimension = t.value("dimension", 2u);
      d.width = t.value("width", 1u);
      d.height = t.value("height", 1u);
      d.depth = t.value("depth", 1u);
      d.mips = t.value("mips", 1u);
      d.arraysize = t.value("arraySize", 1u);
      d.cubemap = t.value("cubemap", false);
      d.creationFlags = t.value("creationFlags", 0u);
      d.msQual = t.value("msQual", 0u);
      d.msSamp = t.value("msSamp", 1u);
      d.byteSize = t.value("byteSize", uint64_t(0));
      frame.textures.push_back(std::move(d));
    }
  }

  if (c.contains("buffers")) {
    for (const json &b : c["buffers"]) {
      BufferDescription d;
      d.resourceId = idFrom(b, "id");
      d.creationFlags = b.value("creationFlags", 0u);
      BufferBytes bytes;
      bytes.data = bytesFrom(b.value("data", json()));
      if (b.contains("dataAt"))
        for (auto &[event, data] : b["dataAt"].items()) bytes.dataAt[uint32_t(std::stoul(event))] = bytesFrom(data);
      bytes.overlong = b.value("overlong", uint64_t(0));
      d.length = b.value("length", uint64_t(bytes.data.size()));
      frame.bufferBytes[d.resourceId.id] = std::move(bytes);
      if (!b.value("hidden", false)) frame.buffers.push_back(std::move(d));
    }
  }

  frame.frameInfo = c.value("frame", json::object());

  if (c.contains("counters")) {
    const json &k = c["counters"];
    for (const json &id : k.value("list", json::array())) frame.counterList.push_back(id.get<uint32_t>());
    for (const json &r : k.value("results", json::array())) {
      CounterResult res;
      res.eventId = r.value("eventId", 0u);
      res.counter = GPUCounter(r.value("counter", 1u));
      res.value.d = doubleFrom(r.value("value", json(0.0)));
      frame.counterResults.push_back(res);
    }
  }
}

}  // namespace standin
