// getPipelineConstantBufferContents: a constant block of a bound stage with its
// variables formatted for display, its binding, and the errors in their order.
#include <gtest/gtest.h>

#include "session.h"
#include "pipeline_support.h"

using namespace tavrix_test;

namespace {
// Builds the error object the service replies with, a numeric code plus its message, so that each
// case compares the whole object and not only the code.
json cbufferError(int code, const char *message) { return {{"code", code}, {"message", message}}; }
}  // namespace

// Reads block 0 of the vertex stage in mesh/constants.capture. It checks the block's header
// members, then the type, base type and display rows of each variable, in reply order.
TEST(ConstantBuffer, VariablesOfEveryTypeAreFormatted) {
  Session s("mesh/constants.capture");
  // The stage is asked for as "VS", but the reply names it "vertex" with shaderStage 0. Resource
  // ids come back as JSON strings.
  json r = s.result("getPipelineConstantBufferContents", {{"stage", "VS"}, {"cbufferIndex", 0}});
  // kAbsent means the member must not appear at all. Here byteOffset and variablesCount are
  // missing, while boundByteSize is present.
  expectMembers(r, {{"/eventId", "0"},
                    {"/stage", R"("vertex")"},
                    {"/shaderStage", "0"},
                    {"/shaderResourceId", R"("100")"},
                    {"/entryPoint", R"("VSMain")"},
                    {"/name", R"("PerDraw")"},
                    {"/cbufferIndex", "0"},
                    {"/slot", "0"},
                    {"/space", "0"},
                    {"/bindArraySize", "1"},
                    {"/byteSize", "64"},
                    {"/arrayElement", "0"},
                    {"/staticallyUnused", "false"},
                    {"/bufferResourceId", R"("22")"},
                    {"/bufferResourceName", R"("Per-draw")"},
                    {"/byteOffset", kAbsent},
                    {"/boundByteSize", "64"},
                    {"/variablesCount", kAbsent}});

  // There is one entry per returned variable, in the reply's order. The checks after the loop
  // reach variables by index: 15 is float4x4, 16 is uint4x5, 17 is the struct with members, and 19
  // is the second float.
  struct Case {
    const char *type;
    const char *baseType;
    // displayRows holds one inner array per displayed row, and each cell is a string. The long
    // -9007199254740993 lies beyond a double's 53-bit mantissa, so it shows that 64-bit integers
    // are printed exactly and not through a double.
    const char *displayRows;  // JSON, or nullptr for a variable with members
  } cases[] = {
      {"float4", "float", R"([["1","0.5","-2","1e+06"]])"},
      {"float", "float", R"([["0.1"]])"},
      {"double2", "double", R"([["0.1","1e-05"]])"},
      {"half4", "half", R"([["Inf","-Inf","NaN","5.96046e-08"]])"},
      {"int2", "int", R"([["-5","7"]])"},
      {"uint", "uint", R"([["4294967295"]])"},
      {"short2", "short", R"([["-32768","5"]])"},
      {"ushort", "ushort", R"([["65535"]])"},
      {"long", "long", R"([["-9007199254740993"]])"},
      {"ulong", "ulong", R"([["18446744073709551615"]])"},
      {"byte2", "byte", R"([["-128","127"]])"},
      {"ubyte", "ubyte", R"([["255"]])"},
      {"bool2", "bool", R"([["true","false"]])"},
      {"enum", "enum", R"([["4294967295"]])"},
      {"pointer", "pointer", R"([["0xff"]])"},
      {"float4x4", "float", R"([["1","0","0","0"],["0","1","0","0"],["0","0","1","0"],["10","20","30","1"]])"},
      {"uint4x5", "uint",
       R"([["0","1","2","3","4"],["5","6","7","8","9"],["10","11","12","13","14"],["15"]])"},
      {"struct", "struct", nullptr},
      {"struct", "struct", R"([["?"]])"},
      {"float", "float", R"([["2.5"]])"},
      {"cbuffer", "cbuffer", R"([["?"]])"},
      {"sampler", "sampler", R"([["?"]])"},
      {"unknown2", "unknown", R"([["?","?"]])"},
  };
  // The variables are indexed as an array. A size mismatch fails the test below, before any
  // element past the end is read.
  const json &vars = r["variables"];
  // The reply dump goes with the failure so that the actual variable list can be seen.
  ASSERT_EQ(vars.size(), std::size(cases)) << r.dump();
  for (size_t i = 0; i < vars.size(); i++) {
    // The variable's own JSON is attached to every failure inside this iteration.
    SCOPED_TRACE(vars[i].dump());
    EXPECT_EQ(vars[i]["type"], cases[i].type);
    EXPECT_EQ(vars[i]["baseType"], cases[i].baseType);
    // With a null pattern the key has to be missing entirely. An empty array would not count as
    // missing.
    if (cases[i].displayRows)
      EXPECT_EQ(vars[i]["displayRows"], json::parse(cases[i].displayRows));
    else
      EXPECT_FALSE(vars[i].contains("displayRows"));
  }
  // Both matrices report a layout flag: the 4x4 float matrix is row-major and the 4x5 uint matrix
  // is not.
  EXPECT_EQ(vars[15]["rowMajor"], true);
  EXPECT_EQ(vars[16]["rowMajor"], false);
  // The struct at 17 has no displayRows of its own. Its first member carries the rows, with
  // special float values written as Inf, NaN and -Inf.
  EXPECT_EQ(vars[17]["members"][0]["displayRows"], json::parse(R"([["Inf","NaN","-Inf"]])"));
  EXPECT_EQ(vars[17]["members"][0]["type"], "float3");
  // This float still displays "2.5" even though it reports zero rows and zero columns.
  EXPECT_EQ(vars[19]["rows"], 0);
  EXPECT_EQ(vars[19]["columns"], 0);
}

// Tests how arrayElement picks among a block's accesses, which binding and buffer fields follow
// from that choice, how names fall back, and which library call the service makes for the
// variables.
TEST(ConstantBuffer, AccessChoiceBindingAndNames) {
  Session s("mesh/constants.capture");
  s.lib.write("trace.log", "");
  struct Case {
    json params;
    std::vector<MemberCheck> members;
    // This is the argument text that the library call is expected to receive, in the form of the
    // trace log line.
    const char *call;  // the library call of the block's variables
  } cases[] = {
      // Element 3 is bound by the second access of the block.
      {{{"stage", "vertex"}, {"cbufferIndex", 1}, {"arrayElement", 3}, {"eventId", 4}},
       {{"/arrayElement", "3"},
        {"/staticallyUnused", "true"},
        {"/name", R"("Constant Buffer 1")"},
        {"/slot", "2"},
        {"/space", "1"},
        {"/bindArraySize", "8"},
        {"/bufferResourceId", R"("24")"},
        {"/bufferResourceName", R"("")"},
        {"/byteOffset", "512"},
        {"/boundByteSize", kAbsent},
        {"/eventId", "4"},
        {"/variables/0/name", R"("element")"}},
       "pipe=0 shader=100 stage=0 entry=VSMain slot=1 buf=24 off=512 len=0"},
      // clang-format off
      // No access names element 7: the block's first access stands.
      {{{"stage", "vs"}, {"cbufferIndex", 1}, {"arrayElement", 7}},
       {{"/arrayElement", "0"}, {"/staticallyUnused", "false"}, {"/bufferResourceId", R"("23")"},
        {"/byteOffset", "256"}, {"/boundByteSize", "16"}},
       "pipe=0 shader=100 stage=0 entry=VSMain slot=1 buf=23 off=256 len=16"},
      // An access without a store, one whose store returns nothing, and no access at all.
      {{{"stage", "vs"}, {"cbufferIndex", 2}, {"arrayElement", 5}},
       {{"/arrayElement", "1"}, {"/name", R"("Constant Buffer 2")"}, {"/bufferResourceId", kAbsent},
        {"/variables", "[]"}},
       "pipe=0 shader=100 stage=0 entry=VSMain slot=2 buf=0 off=0 len=0"},
      {{{"stage", "vs"}, {"cbufferIndex", 3}},
       {{"/name", R"("Specialization Constants")"}, {"/bufferResourceName", kAbsent}},
       "pipe=0 shader=100 stage=0 entry=VSMain slot=3 buf=0 off=0 len=0"},
      {{{"stage", "vs"}, {"cbufferIndex", 4}, {"arrayElement", 6}},
       {{"/name", R"("Uniforms")"}, {"/arrayElement", "6"}, {"/staticallyUnused", "false"},
        {"/bufferResourceId", kAbsent}, {"/bufferBacked", "false"}},
       "pipe=0 shader=100 stage=0 entry=VSMain slot=4 buf=0 off=0 len=0"},
      // clang-format on
  };
  // The session is shared, so each case depends only on its own params and on the trace log being
  // cleared first.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params.dump());
    // The log is emptied before every request. Without this, traceMatching would also collect the
    // calls made by earlier cases, and the single-element comparison would fail.
    s.lib.write("trace.log", "");
    json r = s.result("getPipelineConstantBufferContents", c.params);
    expectMembers(r, c.members);
    // Each request makes exactly one variable-contents call. Its buf/off/len come from the chosen
    // access: for element 7 the first access stands, giving buf=23 off=256 len=16, while an access
    // without a store passes buf=0 off=0 len=0.
    EXPECT_EQ(s.lib.traceMatching("GetCBufferVariableContents"),
              std::vector<std::string>{std::string("GetCBufferVariableContents ") + c.call});
  }
}

// The cases run in the order the service checks them. An earlier failing check hides the later
// ones.
TEST(ConstantBuffer, ErrorsInTheirOrder) {
  LibraryDir lib;
  ServiceClient idle;
  idle.init(lib.str());
  // Without a replay the answer is -1 before the params are looked at, even though 5 is not an
  // object.
  EXPECT_EQ(idle.request("getPipelineConstantBufferContents", 5)["error"], cbufferError(-1, "No replay active"));

  Session s("mesh/constants.capture");
  // An empty stage counts as missing, but a stage of spaces passes on to the binding check. An
  // index of -1 counts as missing.
  const json stageRequired = cbufferError(-2, "stage is required");
  const json indexRequired = cbufferError(-3, "cbufferIndex is required");
  const json notBound = cbufferError(-4, "Requested shader stage is not bound at this event");
  const json noReflection = cbufferError(-5, "Shader reflection is unavailable for the requested stage");
  // "bogus" without an index gets -3, not -4: the index is required before the stage is resolved.
  // "PS" with index 99 gets -5 rather than -6 because reflection is checked before the range.
  const json outOfRange = cbufferError(-6, "cbufferIndex is out of range for this stage");
  struct Case {
    json params;
    json error;
  } cases[] = {
      {json::object(), stageRequired},
      {{{"stage", ""}, {"cbufferIndex", 0}}, stageRequired},
      {{{"stage", "bogus"}}, indexRequired},
      {{{"stage", "vs"}, {"cbufferIndex", -1}}, indexRequired},
      {{{"stage", "bogus"}, {"cbufferIndex", 0}}, notBound},
      {{{"stage", "   "}, {"cbufferIndex", 0}}, notBound},
      {{{"stage", "task"}, {"cbufferIndex", 0}}, notBound},
      {{{"stage", "Mesh"}, {"cbufferIndex", 0}}, notBound},
      {{{"stage", "geometry"}, {"cbufferIndex", 0}}, notBound},
      {{{"stage", "PS"}, {"cbufferIndex", 99}}, noReflection},
      {{{"stage", "Fragment"}, {"cbufferIndex", 0}}, noReflection},
      {{{"stage", "vertex"}, {"cbufferIndex", 5}}, outOfRange},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params.dump());
    EXPECT_EQ(s.error("getPipelineConstantBufferContents", c.params), c.error);
  }
  // A stage that is not a string fails outside the validation chain and is answered with the
  // generic code -999.
  EXPECT_EQ(s.error("getPipelineConstantBufferContents", {{"stage", 4}})["code"], -999);
}
