#include "frame.h"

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
  a.baseVertex = j.value("baseVertex", 0u);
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

}  // namespace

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
      if (ch.is_null()) {
        frame.structured.chunks.push_back(nullptr);
        continue;
      }
      auto chunk = std::make_unique<SDChunk>();
      chunk->name = rdcstr(ch.value("name", std::string()));
      chunk->type.basetype = SDBasic::Chunk;
      chunk->type.name = chunk->name;
      frame.structured.chunks.push_back(chunk.get());
      frame.ownedObjects.push_back(std::move(chunk));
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
      d.length = b.value("length", uint64_t(0));
      frame.buffers.push_back(std::move(d));
    }
  }
}

}  // namespace standin
