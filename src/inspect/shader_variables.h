// Shader variables as the constant-buffer query writes them: type words and
// texts, display strings of each element, and the JSON object of a variable
// tree. Pure functions of their argument.
#pragma once

#include <string>

#include "core/json_writer.h"
#include "replay/shader_variable.h"

std::string shaderBaseTypeName(VarType type);
// "float4", "float4x3" (rows first) or the base word alone.
std::string shaderTypeText(const ShaderVariable &v);
// Like printf's %g: NaN, Inf and -Inf by name, trailing zeros of the mantissa dropped.
std::string formatFloatScalar(double x);
// The display text of element i (below 16) of a variable's value.
std::string formatShaderElement(const ShaderVariable &v, size_t i);

// Calls row(r) for each display row and element(i) for each of its elements, in
// order: rows of max(columns, 1) elements, max(rows, 1) of them, ending at the
// 16th element.
template <typename RowStart, typename Element>
void forEachDisplayElement(const ShaderVariable &v, RowStart row, Element element) {
  size_t rows = v.rows ? v.rows : 1;
  size_t columns = v.columns ? v.columns : 1;
  for (size_t r = 0; r < rows && r * columns < 16; r++) {
    row(r);
    for (size_t c = 0; c < columns && r * columns + c < 16; c++) element(r * columns + c);
  }
}

// Writes the variable with its members as the next value of w: name, type,
// baseType, rows, columns, rowMajor, members and, without members, displayRows.
void serializeShaderVariable(JsonWriter &w, const ShaderVariable &v);
