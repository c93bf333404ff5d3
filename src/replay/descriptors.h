// Descriptors as the shaders of an event use them: the accesses, the ranges the
// service asks for, and the contents of resource and sampler descriptors.
#pragma once

#include <cstdint>

#include "replay/pipestate_common.h"
#include "replay/shader_reflection.h"

enum class DescriptorType : uint8_t {
  Unknown = 0,
  ConstantBuffer = 1,
  Sampler = 2,
  ImageSampler = 3,
  Image = 4,
  Buffer = 5,
  TypedBuffer = 6,
  ReadWriteImage = 7,
  ReadWriteTypedBuffer = 8,
  ReadWriteBuffer = 9,
  AccelerationStructure = 10,
};

// One use of a descriptor by a shader at the current event.
struct DescriptorAccess {
  ShaderStage stage = ShaderStage::Vertex;
  DescriptorType type = DescriptorType::Unknown;
  uint16_t index = 0;  // position of the declaration in the shader's reflection list of this kind
  uint32_t arrayElement = 0;
  ResourceId descriptorStore;  // 0 = none
  uint32_t byteOffset = 0;
  uint32_t byteSize = 0;
  bool staticallyUnused = false;
};

// count consecutive descriptors of descriptorSize bytes from offset in a store.
struct DescriptorRange {
  uint32_t offset = 0;
  uint32_t descriptorSize = 0;
  uint32_t count = 1;
  DescriptorType type = DescriptorType::Unknown;
};

// A resource descriptor, also used for bound targets and attachments.
struct Descriptor {
  ResourceId resource;  // 0 = nothing bound
  uint64_t byteOffset = 0;
  uint64_t byteSize = 0;
};

// clang-format off
enum class AddressMode : uint8_t { Wrap = 0, Mirror = 1, MirrorOnce = 2, ClampEdge = 3, ClampBorder = 4 };

enum class FilterMode : uint8_t { NoFilter = 0, Point = 1, Linear = 2, Cubic = 3, Anisotropic = 4 };
// clang-format on

struct TextureFilter {
  FilterMode minify = FilterMode::NoFilter;
  FilterMode magnify = FilterMode::NoFilter;
  FilterMode mip = FilterMode::NoFilter;
};

struct SamplerDescriptor {
  ResourceId object;  // the sampler object; 0 = none
  AddressMode addressU = AddressMode::Wrap;
  AddressMode addressV = AddressMode::Wrap;
  AddressMode addressW = AddressMode::Wrap;
  CompareFunction compareFunction = CompareFunction::AlwaysTrue;
  TextureFilter filter;
  float maxAnisotropy = 0.0f;
  float maxLOD = 0.0f;
  float minLOD = 0.0f;
  float mipBias = 0.0f;
};
