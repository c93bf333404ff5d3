// The frame's action tree and the capture's structured data.
#pragma once

#include <cstdint>

#include "replay/replay_types.h"

enum class ActionFlags : uint32_t {
  NoFlags = 0x0,
  Clear = 0x1,
  Drawcall = 0x2,
  Dispatch = 0x4,
  MeshDispatch = 0x8,
  CmdList = 0x10,
  SetMarker = 0x20,
  PushMarker = 0x40,
  PopMarker = 0x80,
  Present = 0x100,
  MultiAction = 0x200,
  Copy = 0x400,
  Resolve = 0x800,
  GenMips = 0x1000,
  PassBoundary = 0x2000,
  DispatchRay = 0x4000,
  BuildAccStruct = 0x8000,
  Indexed = 0x10000,
  Instanced = 0x20000,
  Auto = 0x40000,
  Indirect = 0x80000,
};

struct APIEvent {
  uint32_t eventId = 0;
  uint32_t chunkIndex = 0;
  uint64_t fileOffset = 0;
};

struct ActionDescription {
  uint32_t eventId = 0;
  uint32_t actionId = 0;
  rdcstr customName;
  uint32_t flags = 0;  // ActionFlags bit set, raw
  uint32_t numIndices = 0;
  uint32_t numInstances = 0;
  int32_t baseVertex = 0;
  uint32_t indexOffset = 0;
  uint32_t vertexOffset = 0;
  uint32_t instanceOffset = 0;
  uint32_t drawIndex = 0;
  rdcfixedarray<uint32_t, 3> dispatchDimension;
  rdcfixedarray<ResourceId, 8> outputs;
  ResourceId depthOut;
  ResourceId copySource;
  ResourceId copyDestination;
  rdcarray<APIEvent> events;
  rdcarray<ActionDescription> children;
};

// --- structured data ---

enum class SDBasic : uint32_t {
  Chunk = 0,
  Struct = 1,
  Array = 2,
  Null = 3,
  Buffer = 4,
  String = 5,
  Enum = 6,
  UnsignedInteger = 7,
  SignedInteger = 8,
  Float = 9,
  Boolean = 10,
  Character = 11,
  Resource = 12,
};

struct SDType {
  rdcstr name;
  SDBasic basetype = SDBasic::Struct;
  uint32_t flags = 0;
  uint64_t byteSize = 0;
};

struct SDObjectData {
  union {
    uint64_t u;
    int64_t i;
    double d;
    bool b;
    char c;
    ResourceId id;
  } basic{};
  rdcstr str;
};

class SDObject;

// Builds a child on demand; set by the library for objects whose children are
// created lazily. May leave the child null.
using SDChildGenerator = SDObject *(*)(const SDObject *parent, size_t index);

class SDObject {
 public:
  rdcstr name;
  SDType type;
  SDObjectData data;

  size_t NumChildren() const { return children.size(); }
  // The child at index, created on first use when the object's children are lazy.
  SDObject *GetChild(size_t index) const {
    if (index >= children.size()) return nullptr;
    if (!children[index] && generator) children[index] = generator(this, index);
    return children[index];
  }

  mutable rdcarray<SDObject *> children;
  SDChildGenerator generator = nullptr;
  void *generatorContext = nullptr;
};

class SDChunk : public SDObject {
 public:
  uint32_t chunkFlags = 0;
};

struct SDFile {
  rdcarray<SDChunk *> chunks;
};
