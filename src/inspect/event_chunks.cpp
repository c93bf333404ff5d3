// getEventChunks: the recorded API calls behind one event, each with a short
// summary of its first parameters.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "core/envelope.h"
#include "core/params.h"
#include "core/session_state.h"
#include "inspect/inspect.h"
#include "inspect/inspect_shared.h"

namespace {

// At most six parameters are summarized; when there are more children, ", ..." is appended.
constexpr size_t kMaxParams = 6;

// Appended piece by piece: GCC 12 at -O3 sees an impossible bound in "(" + std::string.
std::string enclosed(char open, std::string_view text, char close) {
  std::string out;
  out.reserve(text.size() + 2);
  out += open;
  out += text;
  out += close;
  return out;
}

// Containers are shown by child count. A struct of 3 gives "{3}", an array of 2 gives "[2]", and
// an empty array gives "NULL".
std::string valueText(const SDObject &o) {
  switch (o.type.basetype) {
    case SDBasic::Struct: return enclosed('{', std::to_string(o.NumChildren()), '}');
    case SDBasic::Array:
      return o.NumChildren() == 0 ? std::string("NULL") : enclosed('[', std::to_string(o.NumChildren()), ']');
    case SDBasic::Null: return "NULL";
    case SDBasic::Buffer: return "<buffer>";
    case SDBasic::String:
      if (o.type.flags & 0x8) return "NULL";  // SDTypeFlags::NullString
      return enclosed('"', std::string_view(o.data.str.c_str(), o.data.str.size()), '"');
    case SDBasic::Enum: return rdcToStr(o.data.str);
    case SDBasic::UnsignedInteger: return std::to_string(o.data.basic.u);
    case SDBasic::SignedInteger: return std::to_string(o.data.basic.i);
    case SDBasic::Float: {
      char buf[32];
      // %g output always fits in 32 bytes.
      std::snprintf(buf, sizeof buf, "%g", o.data.basic.d);
      return buf;
    }
    case SDBasic::Boolean: return o.data.basic.b ? "true" : "false";
    case SDBasic::Character: {
      char buf[8];
      std::snprintf(buf, sizeof buf, "'%c'", o.data.basic.c);
      return buf;
    }
    case SDBasic::Resource: return std::to_string(o.data.basic.id.id);
    default: return "?";
  }
}

// Lazily created parameters are made through the chunk's accessor; one that
// stays absent is left out, separator and all.
std::string paramsText(const SDChunk &chunk) {
  // i counts positions, so an absent child still uses one of the six slots. For example, a=1, then
  // an absent child, then c=2 gives "a=1, c=2". Unnamed children show their value only.
  std::string text;
  size_t n = chunk.NumChildren();
  for (size_t i = 0; i < n && i < kMaxParams; i++) {
    const SDObject *child = chunk.GetChild(i);
    if (!child) continue;
    if (!text.empty()) text += ", ";
    if (!child->name.empty()) {
      text += rdcToStr(child->name);
      text += '=';
    }
    text += valueText(*child);
  }
  if (n > kMaxParams) text += ", ...";
  return text;
}

}  // namespace

// A missing eventId defaults to 0. An event that no action owns still succeeds, with an empty
// chunks array.
json handleGetEventChunks(int id, const json &params) {
  uint32_t eventId = params::getU32(params, "eventId", 0);

  const rdcarray<ActionDescription> &roots = g_replay->GetRootActions();
  const SDFile *structured = g_replay->GetStructuredFile();
  json chunks = json::array();
  if (const ActionDescription *action = findStructuredActionByEventId(roots, eventId)) {
    for (const APIEvent &e : action->events) {
      json entry = json::object();
      entry["eventId"] = e.eventId;
      const SDChunk *chunk = nullptr;
      // When there is no structured file or the chunk index is out of range, the entry gets
      // "(unknown)" and empty params.
      if (structured && e.chunkIndex < structured->chunks.size()) chunk = structured->chunks[e.chunkIndex];
      if (chunk) {
        entry["name"] = rdcToStr(chunk->name);
        entry["params"] = paramsText(*chunk);
      } else {
        entry["name"] = "(unknown)";
        entry["params"] = "";
      }
      chunks.push_back(std::move(entry));
    }
  }
  json result = json::object();
  result["eventId"] = eventId;
  result["chunks"] = std::move(chunks);
  return makeResult(id, std::move(result));
}
