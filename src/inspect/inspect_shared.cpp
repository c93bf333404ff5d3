/*
 * These helpers are shared by the inspection handlers. They search the action tree depth-first by
 * event id, name actions from chunks of the structured file, and turn formats, texture types and
 * usage flags into text. Names come from the chunk of an action's last API event. readBuffer is
 * the only helper here that touches the replay; it reads g_replay at its current event.
 */
#include "inspect/inspect_shared.h"

#include <algorithm>

#include "core/convert.h"
#include "core/session_state.h"

// Children are searched before the action itself. When a parent and a descendant share an id, the
// deepest match wins, and later siblings are reached only after earlier subtrees.
const ActionDescription *findReplayActionByEventId(const rdcarray<ActionDescription> &actions,
                                                   uint32_t eventId) {
  for (const ActionDescription &a : actions) {
    if (!a.children.empty())
      if (const ActionDescription *found = findReplayActionByEventId(a.children, eventId)) return found;
    if (a.eventId == eventId) return &a;
  }
  return nullptr;
}

// The action's own id is checked first, then its children, then its API events. An id found only
// in an action's event list returns that action.
const ActionDescription *findStructuredActionByEventId(const rdcarray<ActionDescription> &actions,
                                                       uint32_t eventId) {
  for (const ActionDescription &a : actions) {
    if (a.eventId == eventId) return &a;
    if (!a.children.empty())
      if (const ActionDescription *found = findStructuredActionByEventId(a.children, eventId)) return found;
    for (const APIEvent &e : a.events)
      if (e.eventId == eventId) return &a;
  }
  return nullptr;
}

// Walks the whole tree, children included; an empty tree gives 0.
uint32_t findMaxEventId(const rdcarray<ActionDescription> &actions) {
  uint32_t best = 0;
  for (const ActionDescription &a : actions) {
    best = std::max(best, a.eventId);
    if (!a.children.empty()) best = std::max(best, findMaxEventId(a.children));
  }
  return best;
}

const SDChunk *actionNameChunk(const ActionDescription &action, const SDFile *structured) {
  if (!structured || action.events.empty()) return nullptr;
  // The last API event's chunk names the action. An index past the end of the chunk list gives
  // null rather than an out-of-range read.
  const uint32_t chunk = action.events.back().chunkIndex;
  return chunk < structured->chunks.size() ? structured->chunks[chunk] : nullptr;
}

std::string actionName(const ActionDescription &action, const SDFile *structured) {
  // The custom name wins. A chunk name gets "()" appended, so "vkCmdDraw" becomes "vkCmdDraw()".
  if (!action.customName.empty()) return rdcToStr(action.customName);
  if (const SDChunk *chunk = actionNameChunk(action, structured)) return rdcToStr(chunk->name) + "()";
  return std::string();
}

std::string formatToStr(const ResourceFormat &f) {
  const unsigned compType = unsigned(f.compType);
  // Some raw type values have fixed names, and a few choose between two variants by compType or
  // compCount. Every other type falls through to the generic name built below.
  switch (unsigned(f.type)) {
    case 1: return "Undefined";
    case 2: return compType == 9 ? "BC1_SRGB" : "BC1_UNORM";
    case 3: return compType == 9 ? "BC2_SRGB" : "BC2_UNORM";
    case 4: return compType == 9 ? "BC3_SRGB" : "BC3_UNORM";
    case 5: return compType == 3 ? "BC4_SNORM" : "BC4_UNORM";
    case 6: return compType == 3 ? "BC5_SNORM" : "BC5_UNORM";
    case 7: return compType == 1 ? "BC6H_SF16" : "BC6H_UF16";
    case 8: return compType == 9 ? "BC7_SRGB" : "BC7_UNORM";
    case 9: return compType == 9 ? "ETC2_SRGB" : "ETC2_UNORM";
    case 10: return f.compCount == 1 ? "EAC_R11_UNORM" : "EAC_RG11_UNORM";
    case 11: return compType == 9 ? "ASTC_SRGB" : "ASTC_UNORM";
    case 12: return compType == 2 ? "R10G10B10A2_UNORM" : "R10G10B10A2_UINT";
    case 13: return "R11G11B10_FLOAT";
    case 14: return "R5G6B5_UNORM";
    case 15: return "R5G5B5A1_UNORM";
    case 16: return "R9G9B9E5_FLOAT";
    case 17: return "R4G4B4A4_UNORM";
    case 18: return "R4G4_UNORM";
    case 19: return "D16S8";
    case 20: return "D24S8";
    case 21: return "D32S8";
    case 22: return "S8_UINT";
    case 23: return "YUV8";
    case 24: return "YUV10";
    case 25: return "YUV12";
    case 26: return "YUV16";
    case 27: return "PVRTC";
    case 28: return "A8_UNORM";
    default: break;
  }
  // The generic name is the component letters plus the bit width, then a suffix from compType. For
  // example, 4 components of 1 byte with compType 2 give "RGBA8_UNORM".
  std::string out;
  if (f.compCount >= 1) out += "R";
  if (f.compCount >= 2) out += "G";
  if (f.compCount >= 3) out += "B";
  if (f.compCount >= 4) out += "A";
  out += std::to_string(unsigned(f.compByteWidth) * 8);
  switch (compType) {
    case 1: out += "_FLOAT"; break;
    case 2: out += "_UNORM"; break;
    case 3: out += "_SNORM"; break;
    case 4: out += "_UINT"; break;
    case 5: out += "_SINT"; break;
    case 8: out += "_DEPTH"; break;
    case 9: out += "_SRGB"; break;
    default: break;
  }
  return out;
}

std::string textureTypeToStr(TextureType type) {
  // clang-format off
  static const char *const kNames[] = {"Unknown",        "Buffer",           "Texture1D",
                                       "Texture1DArray", "Texture2D",        "TextureRect",
                                       "Texture2DArray", "Texture2DMS",      "Texture2DMSArray",
                                       "Texture3D",      "TextureCube",      "TextureCubeArray"};
  // clang-format on
  uint32_t v = uint32_t(type);
  // Values past the end of the table give "Unknown".
  return v < std::size(kNames) ? kNames[v] : "Unknown";
}

std::string textureUsageToStr(uint32_t flags) {
  // clang-format off
  static const struct {
    uint32_t bit;
    const char *name;
  } kUsages[] = {{0x1, "ShaderRead|"}, {0x2, "ColorTarget|"}, {0x4, "DepthTarget|"},
                 {0x8, "ShaderReadWrite|"}, {0x10, "SwapBuffer|"}};
  // clang-format on
  std::string out;
  // Each usage name ends in "|", and the last one is popped below, so flags 0x3 give
  // "ShaderRead|ColorTarget". With no known bit set, the result is "None".
  for (const auto &u : kUsages)
    if (flags & u.bit) out += u.name;
  if (out.empty()) return "None";
  out.pop_back();
  return out;
}

bytebuf readBuffer(ResourceId id, uint64_t offset, uint64_t len) {
  // Returns empty at once, with no library call, when there is no replay, a null id or a zero len.
  if (!g_replay || id.isNull() || len == 0) return bytebuf();
  bytebuf data = g_replay->GetBufferData(id, offset, len);
  // A library that returns more than was asked for is cut to the request.
  if (data.size() > len) data.resize(size_t(len));
  return data;
}
