// Variables of a shader as the library decodes them from a constant block: a
// tree of named values, each holding up to 16 elements of one type.
#pragma once

#include <cstdint>

#include "replay/replay_types.h"

enum class VarType : uint8_t {
  Float = 0,
  Double = 1,
  Half = 2,
  SInt = 3,
  UInt = 4,
  SShort = 5,
  UShort = 6,
  SLong = 7,
  ULong = 8,
  SByte = 9,
  UByte = 10,
  Bool = 11,
  Enum = 12,
  Struct = 13,
  GPUPointer = 14,
  ConstantBlock = 15,
  ReadOnlyResource = 16,
  ReadWriteResource = 17,
  Sampler = 18,
  Unknown = 0xFF,
};

enum class ShaderVariableFlags : uint32_t {
  NoFlags = 0x0,
  RowMajorMatrix = 0x1,
};

// Element i of each view is the i-th element of that width from the start.
union ShaderValue {
  float f32v[16];
  double f64v[16];
  uint32_t u32v[16];
  int32_t s32v[16];
  uint64_t u64v[16];
  int64_t s64v[16];
  uint16_t f16v[16];  // IEEE 754 half-precision bit patterns
  uint16_t u16v[16];
  int16_t s16v[16];
  uint8_t u8v[16];
  int8_t s8v[16];
};

struct ShaderVariable {
  rdcstr name;
  uint8_t rows = 0;
  uint8_t columns = 0;
  VarType type = VarType::Float;
  uint32_t flags = 0;  // ShaderVariableFlags
  ShaderValue value{};
  rdcarray<ShaderVariable> members;

  bool RowMajor() const { return (flags & uint32_t(ShaderVariableFlags::RowMajorMatrix)) != 0; }
};
