// Formatting of shader variables for the constant-buffer query.
#include "inspect/shader_variables.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/convert.h"

namespace {

// Half precision to single, exactly: subnormals, infinities and NaN included.
float halfToFloat(uint16_t h) {
  // The sign moves from bit 15 of the half to bit 31 of the float; the 5-bit exponent and 10-bit
  // mantissa are split out.
  uint32_t sign = uint32_t(h & 0x8000u) << 16;
  uint32_t exponent = (h >> 10) & 0x1Fu;
  uint32_t mantissa = h & 0x3FFu;
  uint32_t bits;
  // An all-ones exponent is infinity when the mantissa is 0 and NaN otherwise; the mantissa goes
  // to the top of the float's 23-bit field, so a NaN keeps its payload bits.
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    // Rebias from 15 to 127: half 1.0 (0x3C00) has exponent 15, which becomes 127.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // A subnormal half is a normal float: shift the mantissa up to its leading one.
    int shift = 0;
    // The mantissa is nonzero here, so the loop ends. The smallest subnormal, mantissa 1 (2^-24),
    // shifts 10 times to 0x400, giving exponent 103, which is 2^(103-127) = 2^-24.
    while (!(mantissa & 0x400u)) {
      mantissa <<= 1;
      shift++;
    }
    bits = sign | (uint32_t(113 - shift) << 23) | ((mantissa & 0x3FFu) << 13);
  }
  // memcpy reinterprets the bits as a float without breaking aliasing rules.
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

template <typename T>
std::string decimal(T value) {
  return std::to_string(value);
}

}  // namespace

std::string shaderBaseTypeName(VarType type) {
  // clang-format off
  static const char *const kWords[] = {"float",  "double", "half",    "int",      "uint",     "short",    "ushort",
                                       "long",   "ulong",  "byte",    "ubyte",    "bool",     "enum",     "struct",
                                       "pointer", "cbuffer", "readonly", "readwrite", "sampler"};
  // clang-format on
  size_t i = size_t(type);
  // A type beyond the table's 19 words reads as "unknown".
  return i < std::size(kWords) ? kWords[i] : "unknown";
}

std::string shaderTypeText(const ShaderVariable &v) {
  std::string base = shaderBaseTypeName(v.type);
  // A row with two or more columns is a vector such as "float4". A one-column type, for example
  // rows 4 and columns 1, falls through to the base word alone.
  if (v.columns >= 2 && v.rows < 2) return base + std::to_string(v.columns);
  if (v.columns >= 2 && v.rows >= 2) return base + std::to_string(v.rows) + "x" + std::to_string(v.columns);
  return base;
}

std::string formatFloatScalar(double x) {
  if (std::isnan(x)) return "NaN";
  // Only the infinities have a magnitude above the largest finite double.
  if (std::fabs(x) > std::numeric_limits<double>::max()) return x < 0 ? "-Inf" : "Inf";
  // to_chars with a precision in general form is printf's %g, without its cost.
  char buf[64];
  char *end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6).ptr;
  std::string_view text(buf, size_t(end - buf));
  // Without an exponent, e is clamped from npos to the text's length, so the mantissa is the whole
  // text and the suffix is empty.
  size_t e = std::min(text.find_first_of("eE"), text.size());
  std::string_view mantissa = text.substr(0, e);
  // Zeros are stripped only after a decimal point, so "100" stays whole while a mantissa of
  // "1.2500" becomes "1.25" and "3.0" becomes "3"; any exponent part is appended unchanged.
  if (mantissa.find('.') != std::string_view::npos) {
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.remove_suffix(1);
    if (!mantissa.empty() && mantissa.back() == '.') mantissa.remove_suffix(1);
  }
  std::string out(mantissa);
  out += text.substr(e);
  return out;
}

std::string formatShaderElement(const ShaderVariable &v, size_t i) {
  const ShaderValue &val = v.value;
  // The case values follow the order of kWords: 12 (enum) reads as uint32. Struct (13) and
  // anything past pointer print "?".
  switch (uint8_t(v.type)) {
    case 0: return formatFloatScalar(double(val.f32v[i]));
    case 1: return formatFloatScalar(val.f64v[i]);
    case 2: return formatFloatScalar(double(halfToFloat(val.f16v[i])));
    case 3: return decimal(val.s32v[i]);
    case 4:
    case 12: return decimal(val.u32v[i]);
    case 5: return decimal(val.s16v[i]);
    case 6: return decimal(val.u16v[i]);
    case 7: return decimal(val.s64v[i]);
    case 8: return decimal(val.u64v[i]);
    case 9: return decimal(int(val.s8v[i]));
    case 10: return decimal(unsigned(val.u8v[i]));
    // Any nonzero 32-bit value counts as true.
    case 11: return val.u32v[i] != 0 ? "true" : "false";
    case 14: {
      char buf[24];
      // 24 bytes hold "0x", up to 16 hex digits and the terminator.
      std::snprintf(buf, sizeof buf, "0x%" PRIx64, val.u64v[i]);
      return buf;
    }
    default: return "?";
  }
}

void serializeShaderVariable(JsonWriter &w, const ShaderVariable &v) {
  // Keys go out in alphabetical order, from baseType to type.
  w.beginObject();
  w.member("baseType", shaderBaseTypeName(v.type));
  w.member("columns", v.columns);
  if (v.members.empty()) {
    w.key("displayRows").beginArray();
    // open marks an unclosed row array. Each row start closes the previous row first, and the last
    // row is closed after the walk, so a float2x2 gives [["a","b"],["c","d"]].
    bool open = false;
    forEachDisplayElement(
        v,
        [&](size_t) {
          if (open) w.endArray();
          w.beginArray();
          open = true;
        },
        [&](size_t i) { w.value(formatShaderElement(v, i)); });
    if (open) w.endArray();
    w.endArray();
  }
  w.key("members").beginArray();
  // Members recurse as nested objects to the full depth of the tree.
  for (const ShaderVariable &m : v.members) serializeShaderVariable(w, m);
  w.endArray();
  w.member("name", rdcToStr(v.name));
  w.member("rowMajor", v.RowMajor());
  w.member("rows", v.rows);
  w.member("type", shaderTypeText(v));
  w.endObject();
}
