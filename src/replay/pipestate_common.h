// Fixed-function records shared by the four API pipeline states: primitive
// topology, rasterizer modes, depth-stencil and blend equations. Every
// enumeration carries raw values the service has no name for.
#pragma once

#include <cstdint>

#include "replay/rdcarray.h"
#include "replay/replay_types.h"

enum class Topology : uint32_t {
  Unknown = 0,
  PointList = 1,
  LineList = 2,
  LineStrip = 3,
  LineLoop = 4,
  TriangleList = 5,
  TriangleStrip = 6,
  TriangleFan = 7,
  LineList_Adj = 8,
  LineStrip_Adj = 9,
  TriangleList_Adj = 10,
  TriangleStrip_Adj = 11,
  PatchList = 12,  // 12 + n: a patch list of n + 1 control points
};

// clang-format off
enum class FillMode : uint32_t { Solid = 0, Wireframe = 1, Point = 2 };

enum class CullMode : uint32_t { NoCull = 0, Front = 1, Back = 2, FrontAndBack = 3 };
// clang-format on

enum class CompareFunction : uint8_t {
  Never = 0,
  AlwaysTrue = 1,
  Less = 2,
  LessEqual = 3,
  Greater = 4,
  GreaterEqual = 5,
  Equal = 6,
  NotEqual = 7,
};

enum class StencilOperation : uint32_t {
  Keep = 0,
  Zero = 1,
  Replace = 2,
  IncSat = 3,
  DecSat = 4,
  IncWrap = 5,
  DecWrap = 6,
  Invert = 7,
};

enum class BlendMultiplier : uint32_t {
  Zero = 0,
  One = 1,
  SrcCol = 2,
  InvSrcCol = 3,
  DstCol = 4,
  InvDstCol = 5,
  SrcAlpha = 6,
  InvSrcAlpha = 7,
  DstAlpha = 8,
  InvDstAlpha = 9,
  SrcAlphaSat = 10,
  FactorRGB = 11,
  InvFactorRGB = 12,
  FactorAlpha = 13,
  InvFactorAlpha = 14,
};

// clang-format off
enum class BlendOperation : uint32_t { Add = 0, Subtract = 1, ReversedSubtract = 2, Minimum = 3, Maximum = 4 };
// clang-format on

struct StencilFace {
  StencilOperation failOperation = StencilOperation::Keep;
  StencilOperation depthFailOperation = StencilOperation::Keep;
  StencilOperation passOperation = StencilOperation::Keep;
  CompareFunction function = CompareFunction::AlwaysTrue;
  uint32_t reference = 0;
  uint32_t compareMask = 0xFF;
  uint32_t writeMask = 0xFF;
};

struct BlendEquation {
  BlendMultiplier source = BlendMultiplier::One;
  BlendMultiplier destination = BlendMultiplier::Zero;
  BlendOperation operation = BlendOperation::Add;
};

// clang-format off
enum class GraphicsAPI : uint32_t { D3D11 = 0, D3D12 = 1, OpenGL = 2, Vulkan = 3 };
// clang-format on

// What the replay says of the capture's API; the service reads pipelineType only.
struct APIProperties {
  GraphicsAPI pipelineType = GraphicsAPI::D3D11;
  GraphicsAPI localRenderer = GraphicsAPI::D3D11;
  bool degraded = false;
};

// One viewport of the rasterizer; the service reads the rectangle only.
struct Viewport {
  bool enabled = true;
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  float minDepth = 0.0f;
  float maxDepth = 1.0f;
};

struct Scissor {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool enabled = true;
};

// The blend of one colour target.
struct ColorBlend {
  BlendEquation colorBlend;
  BlendEquation alphaBlend;
  uint32_t logicOperation = 0;
  bool enabled = false;
  bool logicOperationEnabled = false;
  uint8_t writeMask = 0xF;
};
