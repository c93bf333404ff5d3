// What a shader declares, as the library reflects it: its entry point, its
// input signature and the resources, samplers and constant blocks it binds.
// A declaration's position in its list is what DescriptorAccess::index names.
#pragma once

#include <cstdint>

#include "replay/replay_types.h"
#include "replay/shader_variable.h"

enum class ShaderStage : uint8_t {
  Vertex = 0,
  Hull = 1,
  TessControl = 1,
  Domain = 2,
  TessEval = 2,
  Geometry = 3,
  Pixel = 4,
  Fragment = 4,
  Compute = 5,
  Task = 6,
  Amplification = 6,
  Mesh = 7,
};

// The system value a signature entry carries; 0 for an ordinary input or output.
enum class ShaderBuiltin : uint32_t {
  Undefined = 0,
  Position = 1,
  ClipDistance = 2,
  CullDistance = 3,
  RTIndex = 4,
  ViewportIndex = 5,
  VertexIndex = 6,
  PrimitiveIndex = 7,
  InstanceIndex = 8,
};

struct SigParameter {
  rdcstr varName;
  rdcstr semanticName;
  uint32_t semanticIndex = 0;
  uint32_t regIndex = 0;
  ShaderBuiltin systemValue = ShaderBuiltin::Undefined;
  uint32_t compCount = 0;
  VarType varType = VarType::Float;
};

// A read-only resource declaration (texture, buffer, acceleration structure).
struct ShaderResource {
  rdcstr name;
  uint32_t fixedBindNumber = 0;
  uint32_t fixedBindSetOrSpace = 0;
  uint32_t bindArraySize = 1;
  bool isTexture = false;
  bool hasSampler = false;
  bool isInputAttachment = false;
};

struct ShaderSampler {
  rdcstr name;
  uint32_t fixedBindNumber = 0;
  uint32_t fixedBindSetOrSpace = 0;
  uint32_t bindArraySize = 1;
};

struct ShaderConstant {
  rdcstr name;
  uint32_t byteOffset = 0;
};

struct ConstantBlock {
  rdcstr name;
  rdcarray<ShaderConstant> variables;
  uint32_t fixedBindNumber = 0;
  uint32_t fixedBindSetOrSpace = 0;
  uint32_t bindArraySize = 1;
  uint32_t byteSize = 0;
  bool bufferBacked = true;
  bool inlineDataBytes = false;
  bool compileConstants = false;
};

// How a shader's source or byte code is written. 2 GLSL, 4 SPIR-V assembly, 5 HLSL,
// 8 OpenGL SPIR-V assembly and 9 Slang are text; 1 DXBC and 6 DXIL byte code.
enum class ShaderEncoding : uint32_t {
  Unknown = 0,
  DXBC = 1,
  GLSL = 2,
  SPIRV = 3,
  SPIRVAsm = 4,
  HLSL = 5,
  DXIL = 6,
  OpenGLSPIRV = 7,
  OpenGLSPIRVAsm = 8,
  Slang = 9,
};

// The tool that compiled a shader; reported as its raw value.
enum class KnownShaderTool : uint32_t {
  Unknown = 0,
};

struct ShaderEntryPoint {
  rdcstr name;
  ShaderStage stage = ShaderStage::Vertex;
};

struct ShaderCompileFlag {
  rdcstr name;
  rdcstr value;
};

struct ShaderCompileFlags {
  rdcarray<ShaderCompileFlag> flags;
};

struct ShaderSourceFile {
  rdcstr filename;
  rdcstr contents;
};

struct LineColumnInfo {
  int32_t fileIndex = -1;
  uint32_t lineStart = 0;
  uint32_t lineEnd = 0;
  uint32_t colStart = 0;
  uint32_t colEnd = 0;
};

// What the capture keeps of a shader's source: its files, the one holding the
// entry point, and how it was compiled.
struct ShaderDebugInfo {
  ShaderCompileFlags compileFlags;
  rdcarray<ShaderSourceFile> files;
  rdcstr entrySourceName;
  LineColumnInfo entryLocation;
  int32_t editBaseFile = -1;
  ShaderEncoding encoding = ShaderEncoding::Unknown;
  KnownShaderTool compiler = KnownShaderTool::Unknown;
};

struct ShaderReflection {
  ResourceId resourceId;
  rdcstr entryPoint;
  ShaderStage stage = ShaderStage::Vertex;
  ShaderDebugInfo debugInfo;
  bytebuf rawBytes;
  rdcarray<SigParameter> inputSignature;
  rdcarray<ShaderResource> readOnlyResources;
  rdcarray<ShaderSampler> samplers;
  rdcarray<ConstantBlock> constantBlocks;
};
