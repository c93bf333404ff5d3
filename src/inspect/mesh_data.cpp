// getMeshData: the counts, index bytes, attributes and vertex-buffer bytes of
// one draw, at its vertex input or after the vertex or geometry stage.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"
#include "inspect/pipeline_reader.h"

namespace {

constexpr uint32_t kMaxIndices = 4194304;

struct AttrRead : MeshAttribute {
  int32_t bufferIndex = -1;  // position of its range in the reply's buffers

  AttrRead(MeshAttribute a) : MeshAttribute(std::move(a)) {}
  uint64_t end() const { return uint64_t(relativeOffset) + uint64_t(format.compCount) * format.compByteWidth; }
};

struct MeshBufferRange {
  ResourceId resourceId;
  uint64_t byteOffset = 0;
  uint32_t byteStride = 0;
  uint64_t extent = 0;
};

// The post-transform position data as the one attribute.
AttrRead positionFallback(const char *name, const MeshFormat &mesh) {
  MeshAttribute a;
  a.name = name;
  a.vertexBufferId = mesh.vertexResourceId;
  a.byteOffset = mesh.vertexByteOffset;
  a.byteStride = mesh.vertexByteStride;
  a.format = mesh.format;
  a.used = true;
  return a;
}

// D3D's input layout wins over the other APIs' attributes.
std::vector<AttrRead> vertexInputAttributes(const MeshFormat &mesh) {
  PipelineStates s = PipelineStates::read();
  std::vector<MeshAttribute> list;
  if (s.d3d11)
    readMeshAttributes(*s.d3d11, list);
  else if (s.d3d12)
    readMeshAttributes(*s.d3d12, list);
  else if (s.gl)
    readMeshAttributes(*s.gl, list);
  else if (s.vk)
    readMeshAttributes(*s.vk, list);
  std::vector<AttrRead> out(list.begin(), list.end());
  if (out.empty()) out.push_back(positionFallback("POSITION", mesh));
  return out;
}

IndexRestart restartRule(uint32_t indexWidth) {
  std::optional<IndexRestart> rule;
  PipelineStates::read().visit([&](const auto &state) {
    if (!rule) rule = readIndexRestart(state, indexWidth);
  });
  return rule.value_or(IndexRestart{});
}

// The largest index the draw reads; restart values (or 0xFFFFFFFF without
// restart) are no vertex.
uint32_t maxVertexIndexOf(const bytebuf &indices, uint32_t width, uint32_t count, IndexRestart restart) {
  if (width != 1 && width != 2 && width != 4) return 0;
  uint32_t ignored = restart.enabled ? restart.index : 0xFFFFFFFFu;
  size_t n = std::min<size_t>(count, indices.size() / width);
  uint32_t best = 0;
  const uint8_t *p = indices.data();
  for (size_t i = 0; i < n; i++) {
    uint32_t v;
    if (width == 1) {
      v = p[i];
    } else if (width == 2) {
      v = uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8;
    } else {
      v = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 | uint32_t(p[4 * i + 3]) << 24;
    }
    if (v != ignored && v > best) best = v;
  }
  return best;
}

// The vertex input as the library reports it is partial: the action and the
// pipeline state give the counts and the index buffer.
void completeFromAction(uint32_t eventId, MeshFormat &d) {
  const ActionDescription *action = findReplayActionByEventId(g_replay->GetRootActions(), eventId);
  if (!action) return;
  if (d.numIndices == 0) d.numIndices = action->numIndices;
  if (d.baseVertex == 0) d.baseVertex = action->baseVertex;
  VertexInputState in;
  PipelineStates::read().visitFirst([&](const auto &state) { readVertexInput(state, in); });
  if (in.topology) d.topology = *in.topology;
  if (action->flags & ActionClass::Indexed) {
    d.indexResourceId = in.indexBuffer;
    d.indexByteStride = in.indexStride;
    d.indexByteOffset = uint64_t(action->indexOffset) * in.indexStride + in.indexByteOffset;
  } else {
    d.indexResourceId = ResourceId();
    d.indexByteStride = 0;
    if (d.baseVertex == 0) d.baseVertex = int32_t(action->vertexOffset);
  }
}

// Byte payloads run to tens of megabytes: encoded straight into the reply a
// piece at a time, each handed on to the line before the next is made.
void writeBase64(JsonWriter &w, const bytebuf &bytes, const ReplyPieces &pieces) {
  constexpr size_t kBytes = ReplyPieces::kPiece / 4 * 3;  // a piece of text
  w.plainStringValue([&](std::string &out) {
    for (size_t at = 0; at < bytes.size(); at += kBytes) {
      base64Append(bytes.data() + at, std::min(kBytes, bytes.size() - at), out);
      pieces.handOn(out);
    }
  });
}

void writeAttribute(JsonWriter &w, const AttrRead &a) {
  w.beginObject();
  w.member("bgra", a.format.BGRAOrder());
  w.member("bufferIndex", a.bufferIndex);
  w.member("byteStride", a.byteStride);
  w.member("compByteWidth", a.format.compByteWidth);
  w.member("compCount", a.format.compCount);
  w.member("compType", uint8_t(a.format.compType));
  w.member("formatType", uint8_t(a.format.type));
  w.member("genericEnabled", a.genericEnabled);
  if (a.genericEnabled) {
    w.member("genericKind", a.genericKind);
    w.key("genericValues").beginArray();
    for (size_t i = 0; i < std::min<size_t>(a.format.compCount, 4); i++) {
      const GLPipe::PixelValue &g = a.genericValue;
      w.value(a.genericKind == 1   ? double(g.uintValue[i])
              : a.genericKind == 2 ? double(g.intValue[i])
                                   : double(g.floatValue[i]));
    }
    w.endArray();
  }
  w.member("instanceRate", a.instanceRate);
  w.member("name", a.name);
  w.member("perInstance", a.perInstance);
  w.member("relativeOffset", a.relativeOffset);
  w.member("used", a.used);
  w.member("vertexBufferId", a.vertexBufferId.id);
  w.endObject();
}

// The request as read, with the stage word kept for the reply.
struct MeshRequest {
  uint32_t eventId = 0;
  std::string stageWord;
  MeshDataStage stage = MeshDataStage::VSIn;
  uint32_t maxVertices = 0;
  uint32_t instance = 0;
  uint32_t view = 0;
};

MeshRequest readMeshRequest(const json &params) {
  MeshRequest r;
  r.eventId = params::getU32(params, "eventId", 0);
  r.stageWord = params::getString(params, "stage", "vsin");
  r.maxVertices = params::getU32(params, "maxVertices", 0);
  r.instance = params::getU32(params, "instance", 0);
  r.view = params::getU32(params, "view", 0);
  if (r.stageWord == "vsout" || r.stageWord == "VSOut") r.stage = MeshDataStage::VSOut;
  if (r.stageWord == "gsout" || r.stageWord == "GSOut") r.stage = MeshDataStage::GSOut;
  return r;
}

// A draw without indices: its counts and ids, nothing read.
Reply noIndicesReply(int id, const MeshRequest &r, const MeshFormat &d) {
  return writtenResult(id, 512, [&](JsonWriter &w) {
    w.beginObject();
    w.key("attributes").beginArray().endArray();
    w.member("baseVertex", d.baseVertex);
    w.member("eventId", r.eventId);
    w.member("indexBufferId", d.indexResourceId.id);
    w.member("indexByteStride", d.indexByteStride);
    w.member("instance", r.instance);
    w.member("numIndices", d.numIndices);
    w.key("rows").beginArray().endArray();
    w.member("stage", r.stageWord);
    w.member("topology", uint32_t(d.topology));
    w.member("vertexBufferId", d.vertexResourceId.id);
    w.member("vertexByteStride", d.vertexByteStride);
    w.member("view", r.view);
    w.endObject();
  });
}

// One range per distinct (buffer, offset, stride) the attributes read, wide
// enough for each of them; every attribute learns its range's position.
std::vector<MeshBufferRange> assignBufferRanges(std::vector<AttrRead> &attrs) {
  std::vector<MeshBufferRange> ranges;
  for (AttrRead &a : attrs) {
    if (a.genericEnabled || a.vertexBufferId.isNull() || a.byteStride == 0) continue;
    auto same = [&](const MeshBufferRange &r) {
      return r.resourceId == a.vertexBufferId && r.byteOffset == a.byteOffset && r.byteStride == a.byteStride;
    };
    auto it = std::find_if(ranges.begin(), ranges.end(), same);
    if (it == ranges.end()) {
      ranges.push_back({a.vertexBufferId, a.byteOffset, a.byteStride, a.end()});
      it = ranges.end() - 1;
    } else {
      it->extent = std::max(it->extent, a.end());
    }
    a.bufferIndex = int32_t(it - ranges.begin());
  }
  return ranges;
}

// Each range also covers the vertices a positive base vertex moves the draw to,
// so a client that adds the base vertex finds every vertex it reads.
std::vector<bytebuf> readRanges(const std::vector<MeshBufferRange> &ranges, uint32_t maxVertexIndex,
                                int32_t baseVertex) {
  std::vector<bytebuf> rangeBytes(ranges.size());
  if (maxVertexIndex == 0xFFFFFFFFu) return rangeBytes;
  const uint64_t vertices = uint64_t(maxVertexIndex) + uint64_t(std::max(baseVertex, 0));
  for (size_t i = 0; i < ranges.size(); i++)
    rangeBytes[i] = readBuffer(ranges[i].resourceId, ranges[i].byteOffset,
                               uint64_t(ranges[i].byteStride) * vertices + ranges[i].extent);
  return rangeBytes;
}

// What the reply carries, read before it is written and kept until it has gone
// out, since the reply is written while it goes out.
struct MeshRead {
  std::vector<AttrRead> attrs;
  std::vector<bytebuf> rangeBytes;
  bytebuf indexBytes;
  uint32_t returned = 0;
  uint32_t maxVertexIndex = 0;
  IndexRestart restart;
};

MeshRead readMesh(const MeshRequest &r, const MeshFormat &d) {
  MeshRead m;
  const uint32_t limit = r.maxVertices >= 1 && r.maxVertices <= kMaxIndices ? r.maxVertices : kMaxIndices;
  m.returned = std::min(d.numIndices, limit);
  if (r.stage == MeshDataStage::VSIn)
    m.attrs = vertexInputAttributes(d);
  else
    m.attrs.push_back(positionFallback("gl_Position", d));
  if (!d.indexResourceId.isNull() && d.indexByteStride != 0)
    m.indexBytes = readBuffer(d.indexResourceId, d.indexByteOffset, uint64_t(m.returned) * d.indexByteStride);
  m.restart = restartRule(d.indexByteStride);
  m.maxVertexIndex = m.indexBytes.empty() ? m.returned - 1
                                          : maxVertexIndexOf(m.indexBytes, d.indexByteStride, m.returned, m.restart);
  const std::vector<MeshBufferRange> ranges = assignBufferRanges(m.attrs);
  m.rangeBytes = readRanges(ranges, m.maxVertexIndex, d.baseVertex);
  return m;
}

Reply meshReply(int id, const MeshRequest &r, const MeshFormat &d, std::shared_ptr<const MeshRead> kept) {
  return piecewiseResult(id, [r, d, kept](JsonWriter &w, const ReplyPieces &pieces) {
    w.beginObject();
    w.key("attributes").beginArray();
    for (const AttrRead &a : kept->attrs) writeAttribute(w, a);
    w.endArray();
    w.member("baseVertex", d.baseVertex);
    w.key("buffers").beginArray();
    for (const bytebuf &bytes : kept->rangeBytes) writeBase64(w, bytes, pieces);
    w.endArray();
    w.member("eventId", r.eventId);
    w.member("indexBufferId", d.indexResourceId.id);
    w.member("indexByteStride", d.indexByteStride);
    if (!kept->indexBytes.empty()) writeBase64(w.key("indexData"), kept->indexBytes, pieces);
    w.member("instance", r.instance);
    w.member("maxVertexIndex", kept->maxVertexIndex);
    w.member("numIndices", d.numIndices);
    w.member("restartEnabled", kept->restart.enabled);
    w.member("restartIndex", kept->restart.index);
    w.member("returnedIndices", kept->returned);
    w.member("stage", r.stageWord);
    w.member("topology", uint32_t(d.topology));
    w.member("totalIndices", d.numIndices);
    w.member("vertexBufferId", d.vertexResourceId.id);
    w.member("vertexByteStride", d.vertexByteStride);
    w.member("view", r.view);
    w.endObject();
  });
}

}  // namespace

Reply handleGetMeshData(int id, const json &params) {
  const MeshRequest r = readMeshRequest(params);
  ensureEvent(r.eventId);
  // The draw as the reply reports it; the vertex input completes it.
  MeshFormat d = g_replay->GetPostVSData(r.instance, r.view, r.stage);
  if (r.stage == MeshDataStage::VSIn) completeFromAction(r.eventId, d);
  if (d.numIndices == 0) return noIndicesReply(id, r, d);
  return meshReply(id, r, d, std::make_shared<const MeshRead>(readMesh(r, d)));
}
