// The pure walks and conversions shared by the frame queries.
#include <gtest/gtest.h>

#include "core/json_writer.h"
#include "inspect/inspect_shared.h"
#include "inspect/reply_text.h"

namespace {

// Builds a format straight from raw enum numbers, so the tables below can reach unnamed and
// out-of-range type and component values. Count and width are narrowed to uint8_t, so only 0 to
// 255 reach the format.
ResourceFormat fmt(unsigned type, unsigned compType, unsigned count = 4, unsigned width = 1, uint16_t flags = 0) {
  ResourceFormat f;
  f.type = ResourceFormatType(type);
  f.compType = CompType(compType);
  f.compCount = uint8_t(count);
  f.compByteWidth = uint8_t(width);
  f.flags = flags;
  return f;
}

// actionId is always eventId + 1000, which keeps the two ids apart in every reply. For example,
// event 7 gives action 1007, as the JSON test checks.
ActionDescription action(uint32_t eventId, rdcarray<ActionDescription> children = {},
                         rdcarray<APIEvent> events = {}) {
  ActionDescription a;
  a.eventId = eventId;
  a.actionId = eventId + 1000;
  a.children = std::move(children);
  a.events = std::move(events);
  return a;
}

// An action as the root-actions reply writes it.
json actionJson(const ActionDescription &a, const SDFile *structured) {
  // Parses the written text back, so the tests compare JSON documents rather than raw bytes.
  std::string text;
  JsonWriter w(text);
  writeActionJson(w, a, structured);
  return json::parse(text);
}

}  // namespace

// Each fixed type has one name, and the component type only picks the suffix: type 5 with
// component 3 gives BC4_SNORM. For type 10 the count picks R11 or RG11: a count of 1 gives R11,
// while 2, and even 0 with component 3, give EAC_RG11_UNORM.
TEST(FormatToStr, NamesEveryFixedTypeByItsVariant) {
  struct Case {
    ResourceFormat format;
    const char *text;
  } cases[] = {
      {fmt(1, 0), "Undefined"},
      // clang-format off
      {fmt(2, 2), "BC1_UNORM"},           {fmt(2, 9), "BC1_SRGB"},
      {fmt(3, 2), "BC2_UNORM"},           {fmt(3, 9), "BC2_SRGB"},
      {fmt(4, 0), "BC3_UNORM"},           {fmt(4, 9), "BC3_SRGB"},
      {fmt(5, 2), "BC4_UNORM"},           {fmt(5, 3), "BC4_SNORM"},
      {fmt(6, 9), "BC5_UNORM"},           {fmt(6, 3), "BC5_SNORM"},
      {fmt(7, 2), "BC6H_UF16"},           {fmt(7, 1), "BC6H_SF16"},
      {fmt(8, 2), "BC7_UNORM"},           {fmt(8, 9), "BC7_SRGB"},
      {fmt(9, 2), "ETC2_UNORM"},          {fmt(9, 9), "ETC2_SRGB"},
      {fmt(10, 2, 1), "EAC_R11_UNORM"},   {fmt(10, 2, 2), "EAC_RG11_UNORM"},
      {fmt(10, 3, 0), "EAC_RG11_UNORM"},
      {fmt(11, 2), "ASTC_UNORM"},         {fmt(11, 9), "ASTC_SRGB"},
      {fmt(12, 2), "R10G10B10A2_UNORM"},  {fmt(12, 4), "R10G10B10A2_UINT"},
      {fmt(13, 1), "R11G11B10_FLOAT"},    {fmt(14, 2), "R5G6B5_UNORM"},
      {fmt(15, 2), "R5G5B5A1_UNORM"},     {fmt(16, 1), "R9G9B9E5_FLOAT"},
      {fmt(17, 2), "R4G4B4A4_UNORM"},     {fmt(18, 2), "R4G4_UNORM"},
      {fmt(19, 8), "D16S8"},              {fmt(20, 8), "D24S8"},
      {fmt(21, 8), "D32S8"},              {fmt(22, 4), "S8_UINT"},
      {fmt(23, 2), "YUV8"},               {fmt(24, 2), "YUV10"},
      {fmt(25, 2), "YUV12"},              {fmt(26, 2), "YUV16"},
      {fmt(27, 2), "PVRTC"},              {fmt(28, 2), "A8_UNORM"},
      // clang-format on
  };
  // The type number is streamed with a failure because several rows share a type and differ only
  // in the variant.
  for (const Case &c : cases)
    EXPECT_EQ(formatToStr(c.format), c.text) << "type " << unsigned(c.format.type);
}

// Regular formats are built from parts: a channel prefix from the count, the bits as byte width
// times 8, then a suffix from the component type. Counts past 4 still print RGBA, and count 0
// drops the prefix. Width 255 gives 2040. Components 0, 6, 7 and 200 add no suffix, and the 0x1
// flag changes nothing. Types 29 and 255 fall back to this same naming.
TEST(FormatToStr, BuildsRegularFormatsFromChannelsWidthAndType) {
  struct Case {
    ResourceFormat format;
    const char *text;
  } cases[] = {
      {fmt(0, 2, 4, 1), "RGBA8_UNORM"},
      {fmt(0, 2, 4, 1, 0x1), "RGBA8_UNORM"},  // BGRA order is not shown
      {fmt(0, 8, 1, 4), "R32_DEPTH"},
      {fmt(0, 0, 2, 2), "RG16"},
      {fmt(0, 1, 0, 4), "32_FLOAT"},
      {fmt(0, 1, 3, 4), "RGB32_FLOAT"},
      {fmt(0, 3, 2, 1), "RG8_SNORM"},
      {fmt(0, 4, 1, 2), "R16_UINT"},
      {fmt(0, 5, 4, 4), "RGBA32_SINT"},
      {fmt(0, 9, 4, 1), "RGBA8_SRGB"},
      {fmt(0, 6, 4, 1), "RGBA8"},
      {fmt(0, 7, 4, 1), "RGBA8"},
      {fmt(0, 200, 4, 1), "RGBA8"},
      {fmt(0, 2, 9, 1), "RGBA8_UNORM"},
      {fmt(0, 2, 4, 0), "RGBA0_UNORM"},
      {fmt(0, 1, 1, 255), "R2040_FLOAT"},
      {fmt(29, 2, 4, 1), "RGBA8_UNORM"},
      {fmt(255, 9, 2, 2), "RG16_SRGB"},
  };
  for (const Case &c : cases) EXPECT_EQ(formatToStr(c.format), c.text);
}

// The names follow the enum values in order up to TextureCubeArray. The next value and 0xFFFFFFFF
// both read Unknown.
TEST(TextureTexts, TypeNamesAndUsageLists) {
  // clang-format off
  const char *types[] = {"Unknown",        "Buffer",      "Texture1D",        "Texture1DArray", "Texture2D",
                         "TextureRect",    "Texture2DArray", "Texture2DMS",  "Texture2DMSArray", "Texture3D",
                         "TextureCube",    "TextureCubeArray", "Unknown"};
  // clang-format on
  for (uint32_t v = 0; v < std::size(types); v++) EXPECT_EQ(textureTypeToStr(TextureType(v)), types[v]) << v;
  EXPECT_EQ(textureTypeToStr(TextureType(0xFFFFFFFFu)), "Unknown");

  // Reading the cases, the usage bits from 0x1 up to 0x10 name ShaderRead, ColorTarget,
  // DepthTarget, ShaderReadWrite and SwapBuffer, joined by '|' in that order. Higher bits are
  // ignored, so 0x20 reads None and 0xFFFFFFE4 keeps only 0x4, DepthTarget.
  struct Case {
    uint32_t flags;
    const char *usage;
  } usages[] = {
      {0x0, "None"},
      {0x20, "None"},
      {0x13, "ShaderRead|ColorTarget|SwapBuffer"},
      {0x1F, "ShaderRead|ColorTarget|DepthTarget|ShaderReadWrite|SwapBuffer"},
      {0x8, "ShaderReadWrite"},
      {0xFFFFFFE4u, "DepthTarget"},
  };
  for (const Case &c : usages) EXPECT_EQ(textureUsageToStr(c.flags), c.usage) << c.flags;
}

// Replay search checks children before an action's own id and never looks at API events.
// Structured search takes an action's own id first, then its children, then its API events.
TEST(ActionSearch, ChildrenFirstVersusOwnIdFirst) {
  // A marker (12) whose child shares its id, a draw (20) whose API events are 18..20.
  rdcarray<ActionDescription> roots = {
      action(5),
      action(12, {action(12), action(13)}),
      action(20, {}, {{18, 0, 0}, {19, 1, 0}, {20, 2, 0}}),
  };
  // Results are compared by address, so each search must return a pointer into roots itself.
  const ActionDescription &marker = roots[1];
  EXPECT_EQ(findReplayActionByEventId(roots, 12), &marker.children[0]);
  EXPECT_EQ(findStructuredActionByEventId(roots, 12), &marker);
  EXPECT_EQ(findReplayActionByEventId(roots, 13), &marker.children[1]);
  EXPECT_EQ(findStructuredActionByEventId(roots, 13), &marker.children[1]);

  // An id that only an API event carries.
  EXPECT_EQ(findReplayActionByEventId(roots, 19), nullptr);
  EXPECT_EQ(findStructuredActionByEventId(roots, 19), &roots[2]);
  EXPECT_EQ(findReplayActionByEventId(roots, 99), nullptr);
  EXPECT_EQ(findStructuredActionByEventId(roots, 99), nullptr);

  // With no actions, both searches return null and the largest event id is 0.
  rdcarray<ActionDescription> empty;
  EXPECT_EQ(findReplayActionByEventId(empty, 0), nullptr);
  EXPECT_EQ(findStructuredActionByEventId(empty, 0), nullptr);
  EXPECT_EQ(findMaxEventId(empty), 0u);
}

TEST(ActionSearch, StructuredSearchPrefersADescendantOverTheOwnersApiEvents) {
  // Event 7 is both an API event of the parent and a grandchild's own id: the
  // children are searched before the parent's API events.
  rdcarray<ActionDescription> roots = {action(10, {action(9, {action(7)})}, {{7, 0, 0}})};
  // If the parent's API events were checked before descending, this would return roots[0] instead
  // of the grandchild.
  EXPECT_EQ(findStructuredActionByEventId(roots, 7), &roots[0].children[0].children[0]);
}

TEST(ActionSearch, MaxEventIdLooksAtEveryDepthButNotAtApiEvents) {
  // The grandchild's 41 beats root 30, which shows the search descends, and API event 500 is never
  // counted.
  rdcarray<ActionDescription> roots = {action(3, {action(4, {action(41)})}), action(30, {}, {{500, 0, 0}})};
  EXPECT_EQ(findMaxEventId(roots), 41u);
}

TEST(ActionJson, NamesAndOptionalMembers) {
  SDFile file;
  SDChunk drawIndexed, unnamed;
  drawIndexed.name = "vkCmdDrawIndexed";
  // Index 1 is a null chunk and index 2 a chunk with an empty name, so the two failing lookups can
  // be told apart.
  file.chunks = {&drawIndexed, nullptr, &unnamed};

  // The name comes from the last API event's chunk, here index 0, with "()" added. Event 6 points
  // at the null chunk 1 and is not used.
  ActionDescription a = action(7, {}, {{6, 1, 0}, {7, 0, 0}});
  EXPECT_EQ(actionJson(a, &file),
            json({{"eventId", 7}, {"actionId", 1007}, {"name", "vkCmdDrawIndexed()"}, {"flags", 0}}));
  EXPECT_EQ(actionJson(a, nullptr)["name"], "");

  // A null chunk, an index past the three chunks, or 0xFFFFFFFF all give an empty name. An unnamed
  // chunk still gets the parentheses.
  struct Case {
    uint32_t lastChunk;
    const char *name;
  } names[] = {{0, "vkCmdDrawIndexed()"}, {1, ""}, {2, "()"}, {3, ""}, {0xFFFFFFFFu, ""}};
  for (const Case &c : names) {
    a.events = {{7, c.lastChunk, 0}};
    EXPECT_EQ(actionJson(a, &file)["name"], c.name) << c.lastChunk;
  }

  // A custom name takes the place of the chunk name. With no custom name and no API events, the
  // name is empty.
  a.customName = "Shadow pass";
  EXPECT_EQ(actionJson(a, &file)["name"], "Shadow pass");
  a.customName = "";
  a.events = {};
  EXPECT_EQ(actionJson(a, &file)["name"], "");

  // numIndices and numInstances are each written only when nonzero, independently of each other.
  // 0xFFFFFFFF instances comes back whole, and an action with no children never gets a children
  // member.
  struct Counts {
    uint32_t indices, instances;
    bool hasIndices, hasInstances;
  } counts[] = {{0, 0, false, false}, {3, 1, true, false}, {36, 2, true, true}, {0, 0xFFFFFFFFu, false, true}};
  for (const Counts &c : counts) {
    a.numIndices = c.indices;
    a.numInstances = c.instances;
    json j = actionJson(a, nullptr);
    EXPECT_EQ(j.contains("numIndices"), c.hasIndices);
    EXPECT_EQ(j.contains("numInstances"), c.hasInstances);
    if (c.hasIndices) {
      EXPECT_EQ(j["numIndices"], c.indices);
    }
    if (c.hasInstances) {
      EXPECT_EQ(j["numInstances"], c.instances);
    }
    EXPECT_FALSE(j.contains("children"));
  }

  // Every flag bit survives as unsigned, and children nest recursively. A leaf child still gets no
  // children member.
  a.flags = 0xFFFFFFFFu;
  a.children = {action(8), action(9, {action(10)})};
  json tree = actionJson(a, nullptr);
  EXPECT_EQ(tree["flags"], 0xFFFFFFFFu);
  ASSERT_EQ(tree["children"].size(), 2u);
  EXPECT_EQ(tree["children"][1]["children"][0]["eventId"], 10);
  EXPECT_FALSE(tree["children"][0].contains("children"));
}
