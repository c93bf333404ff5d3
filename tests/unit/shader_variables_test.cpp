/*
 * Checks how shader variable values become text. formatFloatScalar gives printf-style general form
 * with six significant digits and words for infinities and NaN. serializeShaderVariable writes
 * sorted keys, at most sixteen displayed elements in rows, exact half-precision values, and
 * recursion into struct members. var builds a bare variable, serializedText writes it with
 * JsonWriter, and serialized parses that text back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "inspect/shader_variables.h"

TEST(FormatFloatScalar, PrintsLikeShortestGeneralForm) {
  struct Case {
    double value;
    const char *text;
  } cases[] = {
      {1.0, "1"},
      {0.5, "0.5"},
      {-2.0, "-2"},
      {1e6, "1e+06"},
      {0.1, "0.1"},
      {double(0.1f), "0.1"},
      {123456789.0, "1.23457e+08"},
      {100.0, "100"},
      {-0.0, "-0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-300, "1.5e-300"},
      {std::numeric_limits<double>::infinity(), "Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const Case &c : cases) EXPECT_EQ(formatFloatScalar(c.value), c.text) << c.value;
}

namespace {
ShaderVariable var(VarType type, uint8_t rows, uint8_t columns) {
  ShaderVariable v;
  v.name = "v";
  v.type = type;
  v.rows = rows;
  v.columns = columns;
  return v;
}
std::string serializedText(const ShaderVariable &v) {
  std::string text;
  JsonWriter w(text);
  serializeShaderVariable(w, v);
  return text;
}
json serialized(const ShaderVariable &v) { return json::parse(serializedText(v)); }
}  // namespace

TEST(SerializeShaderVariable, FloatVectorHasOneRowAndSortedKeys) {
  ShaderVariable v = var(VarType::Float, 1, 4);
  float values[] = {1.0f, 0.5f, -2.0f, 1e6f};
  for (int i = 0; i < 4; i++) v.value.f32v[i] = values[i];
  EXPECT_EQ(serializedText(v),
            R"({"baseType":"float","columns":4,"displayRows":[["1","0.5","-2","1e+06"]],"members":[],)"
            R"("name":"v","rowMajor":false,"rows":1,"type":"float4"})");
}

TEST(SerializeShaderVariable, RowsStopAtTheSixteenthElement) {
  ShaderVariable wide = var(VarType::UInt, 4, 5);
  // A 4x5 variable has 20 slots, but only 16 are shown. The rows hold 5, 5, 5 and 1 elements, so
  // row 2 holds 10 to 14 and row 3 holds only 15.
  for (uint32_t i = 0; i < 16; i++) wide.value.u32v[i] = i;
  json rows = serialized(wide)["displayRows"];
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2], json({"10", "11", "12", "13", "14"}));
  EXPECT_EQ(rows[3], json({"15"}));
  EXPECT_EQ(serialized(wide)["type"], "uint4x5");

  // Twenty one-column rows stop at sixteen rows of one element each. This one-column variable's
  // type is the base name alone.
  ShaderVariable tall = var(VarType::Float, 20, 1);
  EXPECT_EQ(serialized(tall)["displayRows"].size(), 16u);
  EXPECT_EQ(serialized(tall)["type"], "float");

  // Zero rows and columns still display a single element, "0".
  ShaderVariable empty = var(VarType::SInt, 0, 0);
  EXPECT_EQ(serialized(empty)["displayRows"], json::parse(R"([["0"]])"));
}

TEST(SerializeShaderVariable, HalfValuesConvertExactly) {
  ShaderVariable v = var(VarType::Half, 1, 6);
  // As IEEE half values these are +infinity, -infinity, a NaN, the smallest subnormal 2^-24 (about
  // 5.96046e-08), 1 and -2.
  uint16_t bits[] = {0x7C00, 0xFC00, 0x7E00, 0x0001, 0x3C00, 0xC000};
  for (int i = 0; i < 6; i++) v.value.f16v[i] = bits[i];
  EXPECT_EQ(serialized(v)["displayRows"],
            json::parse(R"([["Inf","-Inf","NaN","5.96046e-08","1","-2"]])"));
}

TEST(SerializeShaderVariable, StructsRecurseAndShowNoValue) {
  ShaderVariable s = var(VarType::Struct, 0, 0);
  s.members.push_back(var(VarType::Bool, 1, 1));
  // A bool holding 2 displays as "true", so any non-zero value counts.
  s.members[0].value.u32v[0] = 2;
  json j = serialized(s);
  EXPECT_FALSE(j.contains("displayRows"));
  EXPECT_EQ(j["members"][0]["displayRows"], json::parse(R"([["true"]])"));
  // A struct with non-zero rows and columns shows "?" in place of a value.
  EXPECT_EQ(serialized(var(VarType::Struct, 1, 1))["displayRows"], json::parse(R"([["?"]])"));
}
