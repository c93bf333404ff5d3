// The options of the library's texture saving.
#pragma once

#include <cstdint>

#include "replay/outputs.h"

enum class FileType : uint32_t {
  DDS = 0,
  PNG = 1,
  JPG = 2,
  BMP = 3,
  TGA = 4,
  HDR = 5,
  EXR = 6,
  Raw = 7,
};

// AlphaMapping's two values are 0 and 3, not consecutive, so code that range-checks or iterates it
// cannot assume the values run 0, 1.
enum class AlphaMapping : uint32_t {
  Discard = 0,
  Preserve = 3,
};

struct TextureComponentMapping {
  float blackPoint = 0.0f;
  float whitePoint = 1.0f;
};

// sampleIndex 0xFFFFFFFF: all samples resolved.
struct TextureSampleMapping {
  bool mapToArray = false;
  uint32_t sampleIndex = 0xFFFFFFFFu;
};

struct TextureSliceMapping {
  uint32_t sliceIndex = 0;
  bool slicesAsGrid = false;
  int32_t sliceGridWidth = 1;
  bool cubeCruciform = false;
};

// Groups the resource, an optional component cast and the destination format with the component,
// sample and slice mappings. A default-constructed one carries only the defaults below.
struct TextureSave {
  ResourceId resourceId;
  CompType typeCast = CompType::Typeless;
  FileType destType = FileType::DDS;
  int32_t mip = -1;
  TextureComponentMapping comp;
  TextureSampleMapping sample;
  TextureSliceMapping slice;
  int32_t channelExtract = -1;
  AlphaMapping alpha = AlphaMapping::Preserve;
  FloatVector alphaCol;
  int32_t jpegQuality = 90;
};
