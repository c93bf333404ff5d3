// The list replies' text writers give byte for byte what serialising the
// documents of the same actions and textures with the JSON library gives.
#include <gtest/gtest.h>

#include "core/envelope.h"
#include "core/json_writer.h"
#include "inspect/reply_text.h"

namespace {

// The documents, built member by member as the reply describes them.
json actionDocument(const ActionDescription &action, const SDFile *structured) {
  json out = json::object();
  out["eventId"] = action.eventId;
  out["actionId"] = action.actionId;
  out["name"] = actionName(action, structured);
  out["flags"] = action.flags;
  // numIndices appears only when non-zero and numInstances only above 1, so the writer must leave
  // them out the same way. oddLeaf, with numInstances 1, exercises the second rule.
  if (action.numIndices != 0) out["numIndices"] = action.numIndices;
  if (action.numInstances > 1) out["numInstances"] = action.numInstances;
  if (!action.children.empty()) {
    json children = json::array();
    // Children are written recursively with the same structured file, so nesting at any depth must
    // match too.
    for (const ActionDescription &c : action.children) children.push_back(actionDocument(c, structured));
    out["children"] = std::move(children);
  }
  return out;
}

json textureDocument(const TextureDescription &t) {
  json out = json::object();
  // The id is written as a decimal string rather than a JSON number.
  out["resourceId"] = std::to_string(t.resourceId.id);
  out["name"] = resNameLookup(t.resourceId);
  out["format"] = formatToStr(t.format);
  out["compCount"] = t.format.compCount;
  out["textureType"] = textureTypeToStr(t.type);
  out["width"] = t.width;
  out["height"] = t.height;
  out["depth"] = t.depth;
  out["mips"] = t.mips;
  out["arraySize"] = t.arraysize;
  out["cubemap"] = t.cubemap;
  // An msSamp of 0 is reported as 1 sample. In the texture loop, i % 9 is 0 at i = 0, 9, 18, 27
  // and 36.
  out["msaaSamples"] = t.msSamp == 0 ? 1u : t.msSamp;
  out["msaaQuality"] = t.msQual;
  out["byteSize"] = t.byteSize;
  out["usage"] = textureUsageToStr(t.creationFlags);
  // These three booleans each test one bit of creationFlags (0x10, 0x4, 0x2). The loop's i * 7
  // gives them varied combinations.
  out["isSwapBuffer"] = (t.creationFlags & 0x10) != 0;
  out["isDepthTarget"] = (t.creationFlags & 0x4) != 0;
  out["isColorTarget"] = (t.creationFlags & 0x2) != 0;
  return out;
}

}  // namespace

TEST(ReplyText, StringsAreWrittenAsTheWriterWritesThem) {
  // The strings cover quotes, backslashes, control bytes and DEL. They also include valid
  // multi-byte UTF-8, and invalid or cut-off sequences, which become U+FFFD. The NUL case is built
  // with an explicit length of 8 so that the byte after the NUL is kept.
  const std::string texts[] = {"",
                               "plain text",
                               "say \"hi\"",
                               "back\\slash",
                               std::string("nul\0byte", 8),
                               "tab\tline\nreturn\r\x01\x1f",
                               "\x7f del",
                               "caf\xc3\xa9 \xe2\x82\xac",
                               "broken \xc3 byte",
                               "\xff\xfe",
                               "ends mid \xe2\x82"};
  for (const std::string &t : texts) {
    std::string out;
    JsonWriter(out).value(t);
    EXPECT_EQ(out, serializeCompact(json(t))) << t;
  }
}

TEST(ReplyText, ActionsMatchTheirDocuments) {
  SDFile file;
  SDChunk call, odd;
  call.name = "vkCmdDrawIndexed";
  odd.name = "weird\"call\xc3";
  // A null entry sits between two named chunks. The second name carries a quote and a lone lead
  // byte. Every action is also written with no file, so whatever name actionName picks, the writer
  // and the document must agree.
  file.chunks = {&call, nullptr, &odd};

  ActionDescription leaf;
  // Maximum unsigned eventId and flags check that 32-bit unsigned values print in full.
  leaf.eventId = 4294967295u;
  leaf.actionId = 0;
  leaf.flags = 0xFFFFFFFFu;
  leaf.numIndices = 36;
  leaf.numInstances = 2;
  leaf.events = {{1, 0, 0}};
  ActionDescription oddLeaf;
  oddLeaf.eventId = 3;
  oddLeaf.numInstances = 1;
  oddLeaf.events = {{3, 2, 0}};
  ActionDescription unknown;
  unknown.eventId = 5;
  unknown.events = {{5, 1, 0}, {6, 7, 0}};
  ActionDescription marker;
  marker.eventId = 2;
  marker.actionId = 9;
  marker.flags = 0x40;
  marker.customName = "A long custom name with \"quotes\" and \xe2\x9c\x93 marks";
  marker.children = {leaf, oddLeaf, unknown};
  ActionDescription root;
  root.eventId = 1;
  root.customName = "Frame";
  root.children = {marker, leaf};

  // Each action is written at its own level, with and without the structured file.
  for (const ActionDescription *a : {&root, &marker, &leaf, &oddLeaf, &unknown}) {
    for (const SDFile *f : {(const SDFile *)&file, (const SDFile *)nullptr}) {
      std::string out;
      JsonWriter w(out);
      writeActionJson(w, *a, f);
      EXPECT_EQ(out, serializeCompact(actionDocument(*a, f)));
    }
  }

  // The size a list reply is reserved at: its text's length, commas between
  // actions included, where no name needs escaping; less where one does.
  const std::vector<std::vector<const ActionDescription *>> lists = {
      {&leaf}, {&unknown, &leaf}, {&oddLeaf}, {&marker}, {&root, &leaf, &unknown}};
  for (const auto &list : lists) {
    for (const SDFile *f : {(const SDFile *)&file, (const SDFile *)nullptr}) {
      rdcarray<ActionDescription> actions;
      std::string out;
      JsonWriter w(out);
      w.beginArray();
      for (const ActionDescription *a : list) {
        actions.push_back(*a);
        writeActionJson(w, *a, f);
      }
      w.endArray();
      // For example, "[{...},{...}]" minus its two brackets leaves both objects and the comma
      // between them.
      const size_t text = out.size() - 2;  // without the brackets
      // Escaping shows up in the text either as a backslash or as the three bytes of U+FFFD that
      // replace invalid UTF-8.
      const bool escaped = out.find('\\') != std::string::npos || out.find("\xef\xbf\xbd") != std::string::npos;
      if (escaped)
        EXPECT_LT(actionsJsonSize(actions, f), text) << out;
      else
        EXPECT_EQ(actionsJsonSize(actions, f), text) << out;
    }
  }
}

TEST(ReplyText, TexturesMatchTheirDocuments) {
  ResourceNames names;
  TextureDescription t;
  // Forty textures sweep the fields through their ranges with i and several moduli. The enum
  // values are cast straight from i. Multiplying by the large constant gives ids with many digits,
  // and the shift by 40 pushes byteSize past 32 bits.
  for (uint32_t i = 0; i < 40; i++) {
    t.resourceId = ResourceId(i * 0x0123456789ABCDull);
    t.format.type = ResourceFormatType(i);
    t.format.compType = CompType(i % 11);
    t.format.compCount = uint8_t(i % 6);
    t.format.compByteWidth = uint8_t(i % 5);
    t.type = TextureType(i % 14);
    t.width = 1u << (i % 32);
    t.height = i * 1000;
    t.depth = i;
    t.mips = i % 12;
    t.arraysize = i % 7;
    t.cubemap = i % 2;
    t.creationFlags = i * 7;
    t.msQual = i % 3;
    t.msSamp = i % 9;
    t.byteSize = uint64_t(i) << 40;
    std::string out;
    JsonWriter w(out);
    writeTextureJson(w, t, names);
    EXPECT_EQ(out, serializeCompact(textureDocument(t))) << i;
  }
}
