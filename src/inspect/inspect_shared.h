// Walks of the action tree and conversions of resource data, shared by every
// subsystem that reads the frame. All read the active replay on the request thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "replay/actions.h"
#include "replay/resources.h"

// ActionFlags classes: an action belongs to a class when flags & mask != 0.
namespace ActionClass {
constexpr uint32_t Clear = 0x0001;
constexpr uint32_t Draw = 0x000A;
constexpr uint32_t Dispatch = 0x0004;
constexpr uint32_t Marker = 0x00E0;
constexpr uint32_t CopyLike = 0x0D00;
constexpr uint32_t Indexed = 0x10000;
constexpr uint32_t GPUWork = 0xDD0F;
}  // namespace ActionClass

// Children are searched before the action itself; API events are not consulted.
const ActionDescription *findReplayActionByEventId(const rdcarray<ActionDescription> &actions,
                                                   uint32_t eventId);
// The action's own id first, then its children, then its API events.
const ActionDescription *findStructuredActionByEventId(const rdcarray<ActionDescription> &actions,
                                                       uint32_t eventId);
// The largest action event id of the tree; 0 for an empty tree.
uint32_t findMaxEventId(const rdcarray<ActionDescription> &actions);

// The custom name, else the API call of the last event ("vkCmdDraw()"), else "".
std::string actionName(const ActionDescription &action, const SDFile *structured);
// The chunk whose name (with "()") names an action that has no custom name; null when none does.
const SDChunk *actionNameChunk(const ActionDescription &action, const SDFile *structured);

std::string formatToStr(const ResourceFormat &format);
std::string textureTypeToStr(TextureType type);
std::string textureUsageToStr(uint32_t creationFlags);

// The name of a resource from the replay's resource list (its first entry of
// that id); empty when not listed, for id 0 or without a replay. Asks the
// library for the list on every call: a request that names many resources
// keeps one ResourceNames instead.
std::string resNameLookup(ResourceId id);

// Bytes of a buffer at the replay's current event: at most len from offset. Empty
// when nothing was read, and without a library call when there is no replay, id
// is 0 or len is 0. The library's own array, so megabytes are not copied again.
bytebuf readBuffer(ResourceId id, uint64_t offset, uint64_t len);
