// getMeshData: counts, index bytes, attributes and vertex-buffer ranges of a
// draw in each API, at the vertex input and after the vertex and geometry stages.
#include <gtest/gtest.h>

#include "session.h"
#include "pipeline_support.h"

using namespace tavrix_test;

namespace {

// clang-format off
enum Api { kD3D11, kD3D12, kGL, kVulkan };
// clang-format on

// One decoded vertex-buffer range: its length and, when not empty, its first byte
// (the fixtures' buffers hold the byte index & 0xFF).
struct RangeCheck {
  // This is the number of bytes decoded from the base64 range. It equals stride × (max vertex
  // index + base vertex) plus the end of the furthest attribute. For example, 32 × (7 + 3) + 20 =
  // 340, where TEXCOORD0's two 4-byte components end at offset 20.
  size_t length;
  // This is compared with the first decoded byte, and only when the range is not empty.
  int firstByte;
};

// api picks the session that receives params. Member checks pair a JSON pointer with the expected
// JSON text. An empty buffers list skips the range checks, and an empty indexData skips the index
// check.
struct MeshCase {
  Api api;
  json params;
  std::vector<MemberCheck> members;
  std::vector<RangeCheck> buffers;  // checked when members name no "/buffers"
  std::vector<uint8_t> indexData;   // checked when not empty
};

// Builds the expected attribute as JSON text, because member checks compare text. formatType is
// fixed at 0 and genericEnabled at false, so generic attributes need their own literal.
std::string attr(const std::string &name, int bufferIndex, uint64_t vb, uint32_t stride, uint32_t offset,
                 int compType, int count, int width, bool used, bool perInstance = false, uint32_t rate = 0,
                 bool bgra = false) {
  // clang-format off
  return json({{"name", name}, {"bufferIndex", bufferIndex}, {"vertexBufferId", vb}, {"byteStride", stride},
               {"relativeOffset", offset}, {"formatType", 0}, {"compType", compType}, {"compCount", count},
               {"compByteWidth", width}, {"bgra", bgra}, {"used", used}, {"perInstance", perInstance},
               {"instanceRate", rate}, {"genericEnabled", false}})
      .dump();
  // clang-format on
}

}  // namespace

TEST(MeshData, VertexInputIndicesAndRangesOfEachApi) {
  // Sessions are returned in the order given and indexed by the Api enum, so this list and the
  // enum must stay in the same order.
  auto sessions = Session::startAll(
      {"mesh/d3d11.capture", "mesh/d3d12.capture", "mesh/opengl.capture", "mesh/vulkan.capture"});
  // This attribute is written out in full because a generic attribute carries genericKind and
  // genericValues, which attr never emits.
  const std::string genericColor =
      R"({"name":"inColor","bufferIndex":-1,"vertexBufferId":30,"byteStride":24,"relativeOffset":12,"formatType":0,)"
      R"("compType":1,"compCount":4,"compByteWidth":4,"bgra":false,"used":true,"perInstance":false,"instanceRate":0,)"
      R"("genericEnabled":true,"genericKind":0,"genericValues":[0.25,0.5,0.75,1.0]})";
  // In the first D3D11 case the index bytes are little-endian 16-bit indices: 0, 1, 2, 0xFFFF, 7,
  // 3. 0xFFFF is the restart index, so the largest vertex index is 7. With maxVertices 3, only the
  // first three indices come back. maxVertexIndex becomes 2, and buffer 0 shrinks to 32 × 5 + 20 =
  // 180 bytes.
  MeshCase cases[] = {
      // Case-folded shared names carry their index; appended offsets follow the slot's
      // previous element; slot 200 keeps 0xFFFFFFFF; slots past the list read no buffer.
      {kD3D11,
       {{"eventId", 5}},
       {{"/topology", "6"},
        {"/numIndices", "6"},
        {"/totalIndices", "6"},
        {"/returnedIndices", "6"},
        {"/baseVertex", "3"},
        {"/indexBufferId", "22"},
        {"/indexByteStride", "2"},
        {"/restartEnabled", "true"},
        {"/restartIndex", "65535"},
        {"/maxVertexIndex", "7"},
        {"/stage", R"("vsin")"},
        {"/attributes/0", attr("POSITION", 0, 20, 32, 0, 1, 3, 4, true)},
        {"/attributes/1", attr("TEXCOORD0", 0, 20, 32, 12, 1, 2, 4, false)},
        {"/attributes/2", attr("texcoord1", 1, 21, 4, 0, 2, 4, 1, true, true, 2, true)},
        {"/attributes/3", attr("COLOR", -1, 0, 0, 4294967295u, 1, 4, 4, false)},
        {"/attributes/4", attr("NORMAL", -1, 0, 0, 0, 1, 3, 4, false)},
        {"/attributes/5", kAbsent}},
       {{32 * (7 + 3) + 20, 0}, {4 * (7 + 3) + 4, 16}},
       {0, 0, 1, 0, 2, 0, 0xFF, 0xFF, 7, 0, 3, 0}},
      {kD3D11,
       {{"eventId", 5}, {"maxVertices", 3}},
       {{"/totalIndices", "6"}, {"/returnedIndices", "3"}, {"/maxVertexIndex", "2"}},
       {{32 * (2 + 3) + 20, 0}, {4 * (2 + 3) + 4, 16}},
       {0, 0, 1, 0, 2, 0}},
      // A draw without indices: the vertex offset is its base vertex.
      {kD3D11,
       {{"eventId", 6}},
       {{"/numIndices", "4"},
        {"/baseVertex", "10"},
        {"/indexBufferId", "0"},
        {"/indexByteStride", "0"},
        {"/indexData", kAbsent},
        {"/maxVertexIndex", "3"},
        {"/restartEnabled", "true"},
        {"/restartIndex", "4294967295"}},
       {{32 * (3 + 10) + 20, 0}, {4 * (3 + 10) + 4, 16}},
       {}},
      // Without a cut value 0xFFFFFFFF is no vertex; with one it is, and nothing is read.
      {kD3D12,
       {{"eventId", 7}},
       {{"/restartEnabled", "false"},
        {"/restartIndex", "0"},
        {"/maxVertexIndex", "5"},
        {"/topology", "5"},
        {"/attributes", std::string("[").append(attr("POSITION", 0, 60, 16, 0, 1, 4, 4, true)).append("]")}},
       {{16 * 5 + 16, 32}},
       {}},
      // clang-format off
      {kD3D12,
       {{"eventId", 8}},
       {{"/restartEnabled", "true"}, {"/restartIndex", "65535"}, {"/maxVertexIndex", "4294967295"},
        {"/buffers", R"([""])"}},
       {},
       {}},
      // clang-format on
      // Disabled attributes bound to an input take constants of the input's type.
      {kGL,
       {{"eventId", 3}},
       {{"/restartEnabled", "true"},
        {"/restartIndex", "255"},
        {"/maxVertexIndex", "4"},
        {"/indexBufferId", "32"},
        {"/indexByteStride", "1"},
        {"/attributes/0", attr("inPos", 0, 30, 24, 0, 1, 3, 4, true)},
        {"/attributes/1", genericColor},
        {"/attributes/2/genericKind", "1"},
        {"/attributes/2/genericValues", "[7.0,4294967295.0]"},
        {"/attributes/2/compType", "4"},
        {"/attributes/2/vertexBufferId", "31"},
        {"/attributes/2/instanceRate", "0"},
        {"/attributes/3/genericKind", "2"},
        {"/attributes/3/genericValues", "[-1.0,2.0,-3.0]"},
        {"/attributes/3/compType", "5"},
        {"/attributes/4/genericKind", "0"},
        {"/attributes/4/genericValues", "[0.0,0.0]"},
        {"/attributes/4/compType", "2"},
        {"/attributes/4/formatType", "0"},
        {"/attributes/4/compByteWidth", "4"},
        {"/attributes/5", attr("attr5", 1, 31, 12, 4, 1, 2, 4, true, true, 1)}},
       {{24 * 4 + 12, 0}, {12 * 4 + 12, 8}},
       {0, 255, 4, 1}},
      // Binding numbers index the bindings and the buffers directly.
      {kVulkan,
       {{"eventId", 10}},
       {{"/restartEnabled", "true"},
        {"/restartIndex", "65535"},
        {"/maxVertexIndex", "3"},
        {"/attributes/0", attr("inPos", 0, 40, 16, 0, 1, 3, 4, true, false, 1)},
        {"/attributes/1", attr("inColor", 1, 41, 4, 0, 2, 4, 1, true, true, 2)},
        {"/attributes/2", attr("attr2", 2, 42, 12, 8, 4, 1, 4, true, false, 1)},
        {"/attributes/3", attr("attr3", -1, 0, 0, 0, 1, 2, 4, true, false, 1)}},
       {{16 * 3 + 12, 0}, {4 * 3 + 4, 8}, {12 * 3 + 12, 0}},
       {1, 0, 0xFF, 0xFF, 3, 0, 2, 0}},
      {kVulkan,
       {{"eventId", 11}},
       {{"/indexByteStride", "3"}, {"/maxVertexIndex", "0"}, {"/restartIndex", "4294967295"}},
       {{12, 0}, {4, 8}, {12, 0}},
       {1, 0, 0xFF, 0xFF, 3, 0}},
  };
  for (const MeshCase &c : cases) {
    SCOPED_TRACE(c.params.dump());
    // Each case goes to the session of its own API, so several cases can share one capture.
    json r = sessions[c.api]->result("getMeshData", c.params);
    expectMembers(r, c.members);
    // The event id is echoed back as it was sent.
    EXPECT_EQ(r["eventId"], c.params["eventId"]);
    if (!c.indexData.empty()) {
      // A missing indexData member decodes to nothing, so it fails any case that expects index
      // bytes.
      EXPECT_EQ(base64Decode(r.value("indexData", "")), c.indexData);
    }
    // Cases with an empty buffers list rely on the member checks alone, as the second D3D12 case
    // does through "/buffers".
    if (c.buffers.empty()) continue;
    // This is an ASSERT so that the loop below never indexes past the returned ranges.
    ASSERT_EQ(r["buffers"].size(), c.buffers.size()) << r.dump();
    for (size_t i = 0; i < c.buffers.size(); i++) {
      std::vector<uint8_t> bytes = base64Decode(r["buffers"][i]);
      EXPECT_EQ(bytes.size(), c.buffers[i].length) << i;
      // An empty range has no first byte to compare.
      if (!bytes.empty()) {
        EXPECT_EQ(bytes[0], c.buffers[i].firstByte) << i;
      }
    }
  }
}

TEST(MeshData, PostTransformStagesInstancesAndViews) {
  Session s("mesh/vulkan.capture");
  // Post-transform output has a single gl_Position attribute with four 4-byte floats, read from
  // buffer 0 of vertex buffer 50.
  const std::string position =
      R"({"name":"gl_Position","bufferIndex":0,"vertexBufferId":50,"byteStride":16,"relativeOffset":0,"formatType":0,)"
      R"("compType":1,"compCount":4,"compByteWidth":4,"bgra":false,"used":true,"perInstance":false,"instanceRate":0,)"
      R"("genericEnabled":false})";
  // rangeLength is the decoded size of the first range. For example, at "vsout": 16 × 2 + 16 = 48,
  // from stride 16, max vertex index 2 and a 16-byte position.
  struct Case {
    json params;
    std::vector<MemberCheck> members;
    size_t rangeLength;
  } cases[] = {
      {{{"eventId", 10}, {"stage", "vsout"}},
       {{"/numIndices", "3"},
        {"/topology", "5"},
        {"/vertexBufferId", "50"},
        {"/vertexByteStride", "16"},
        {"/indexBufferId", "0"},
        {"/maxVertexIndex", "2"},
        {"/attributes", "[" + position + "]"}},
       16 * 2 + 16},
      // clang-format off
      {{{"eventId", 10}, {"stage", "VSOut"}, {"instance", 1}},
       {{"/numIndices", "2"}, {"/baseVertex", "-2"}, {"/indexBufferId", "51"}, {"/maxVertexIndex", "1"},
        {"/instance", "1"}, {"/stage", R"("VSOut")"}},
       16 * 1 + 16},
      // clang-format on
      {{{"eventId", 10}, {"stage", "gsout"}, {"view", 1}},
       {{"/numIndices", "1"}, {"/topology", "1"}, {"/view", "1"}, {"/vertexByteStride", "32"}},
       16},
      // Another case of the word is the vertex input.
      {{{"eventId", 10}, {"stage", "Vsout"}}, {{"/numIndices", "4"}, {"/stage", R"("Vsout")"}}, 16 * 3 + 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params.dump());
    json r = s.result("getMeshData", c.params);
    expectMembers(r, c.members);
    // This is an ASSERT so that an empty buffers array is reported rather than indexed.
    ASSERT_FALSE(r["buffers"].empty()) << r.dump();
    EXPECT_EQ(base64Decode(r["buffers"][0]).size(), c.rangeLength);
  }

  // Nothing to draw: the always-present members, rows and attributes, nothing more.
  for (json params : {json{{"eventId", 10}, {"stage", "gsout"}}, json{{"eventId", 99}}}) {
    // Both event 10's geometry output without a view and the event 99 query return the fixed empty
    // shape below rather than an error.
    json r = s.result("getMeshData", params);
    // The echoed stage defaults to "vsin" when the request names none.
    std::string stage = params.value("stage", "vsin");
    // clang-format off
    EXPECT_EQ(r, json({{"eventId", params["eventId"]}, {"stage", stage}, {"topology", 0}, {"numIndices", 0},
                       {"baseVertex", 0}, {"indexByteStride", 0}, {"vertexByteStride", 0}, {"instance", 0},
                       {"view", 0}, {"indexBufferId", 0}, {"vertexBufferId", 0}, {"rows", json::array()},
                       {"attributes", json::array()}}));
    // clang-format on
  }
}

TEST(MeshData, IndexLimitAndErrors) {
  LibraryDir lib;
  ServiceClient idle;
  idle.init(lib.str());
  // With no capture open, the reply is error -1, even though params here is a bare number.
  EXPECT_EQ(idle.request("getMeshData", 5)["error"], json({{"code", -1}, {"message", "No replay active"}}));

  // Event 9 draws 5,000,000 vertices without indices.
  Session s("mesh/d3d11.capture");
  // A value of 0, 4194305 or 4294967295 all return the 4194304-vertex cap. For this unindexed
  // draw, maxVertexIndex is the returned count minus one.
  for (uint32_t maxVertices : {0u, 4194304u, 4194305u, 4294967295u}) {
    json r = s.result("getMeshData", {{"eventId", 9}, {"maxVertices", maxVertices}});
    EXPECT_EQ(r["totalIndices"], 5000000);
    EXPECT_EQ(r["returnedIndices"], 4194304);
    EXPECT_EQ(r["maxVertexIndex"], 4194303);
  }
  // A limit below the cap is used as given.
  EXPECT_EQ(s.result("getMeshData", {{"eventId", 9}, {"maxVertices", 1}})["returnedIndices"], 1);
  // A non-string stage fails while the request is read and is reported as exception code -999.
  EXPECT_EQ(s.error("getMeshData", {{"eventId", 5}, {"stage", 1}})["code"], -999);
}
