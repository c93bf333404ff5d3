#include "inspect/reply_text.h"

#include <charconv>

#include "core/envelope.h"

namespace {

template <typename T>
void appendNumber(std::string &out, T value) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, size_t(end - buf));
}


void appendBool(std::string &out, bool v) { out += v ? "true" : "false"; }

}  // namespace

void appendJsonString(std::string &out, std::string_view text) {
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') {
      // Escapes, non-ASCII text and invalid bytes: exactly as the writer does them.
      out += serializeCompact(json(std::string(text)));
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

void appendActionJson(std::string &out, const ActionDescription &a, const SDFile *structured) {
  out += "{\"actionId\":";
  appendNumber(out, a.actionId);
  if (!a.children.empty()) {
    out += ",\"children\":[";
    bool first = true;
    for (const ActionDescription &c : a.children) {
      if (!first) out += ',';
      first = false;
      appendActionJson(out, c, structured);
    }
    out += ']';
  }
  out += ",\"eventId\":";
  appendNumber(out, a.eventId);
  out += ",\"flags\":";
  appendNumber(out, a.flags);
  out += ",\"name\":";
  if (!a.customName.empty())
    appendJsonString(out, std::string_view(a.customName.c_str(), a.customName.size()));
  else
    appendJsonString(out, actionName(a, structured));
  if (a.numIndices != 0) {
    out += ",\"numIndices\":";
    appendNumber(out, a.numIndices);
  }
  if (a.numInstances > 1) {
    out += ",\"numInstances\":";
    appendNumber(out, a.numInstances);
  }
  out += '}';
}

void appendTextureJson(std::string &out, const TextureDescription &t, ResourceNameIndex &names) {
  out += "{\"arraySize\":";
  appendNumber(out, t.arraysize);
  out += ",\"byteSize\":";
  appendNumber(out, t.byteSize);
  out += ",\"compCount\":";
  appendNumber(out, unsigned(t.format.compCount));
  out += ",\"cubemap\":";
  appendBool(out, t.cubemap);
  out += ",\"depth\":";
  appendNumber(out, t.depth);
  out += ",\"format\":";
  appendJsonString(out, formatToStr(t.format));
  out += ",\"height\":";
  appendNumber(out, t.height);
  out += ",\"isColorTarget\":";
  appendBool(out, (t.creationFlags & 0x2) != 0);
  out += ",\"isDepthTarget\":";
  appendBool(out, (t.creationFlags & 0x4) != 0);
  out += ",\"isSwapBuffer\":";
  appendBool(out, (t.creationFlags & 0x10) != 0);
  out += ",\"mips\":";
  appendNumber(out, t.mips);
  out += ",\"msaaQuality\":";
  appendNumber(out, t.msQual);
  out += ",\"msaaSamples\":";
  appendNumber(out, t.msSamp == 0 ? 1u : t.msSamp);
  out += ",\"name\":";
  appendJsonString(out, resNameLookup(t.resourceId, names));
  out += ",\"resourceId\":\"";
  appendNumber(out, t.resourceId.id);
  out += "\",\"textureType\":";
  appendJsonString(out, textureTypeToStr(t.type));
  out += ",\"usage\":";
  appendJsonString(out, textureUsageToStr(t.creationFlags));
  out += ",\"width\":";
  appendNumber(out, t.width);
  out += '}';
}
