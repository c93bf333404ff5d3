// Render outputs: window descriptions, the texture display an output draws, and
// the subresource and colour records they use.
#pragma once

#include <cstdint>

#include "replay/replay_types.h"
#include "replay/resources.h"

enum class WindowingSystem : uint32_t {
  Unknown = 0,
  Headless = 1,
  Win32 = 2,
};

// A window description: the system and, in the union, what that system needs.
// Every member not used by the system is zero.
struct WindowingData {
  WindowingSystem system = WindowingSystem::Unknown;
  union Data {
    struct {
      void *window;
    } win32;
    struct {
      int32_t width;
      int32_t height;
    } headless;
  } data{};
};

// On this platform the window handle of a WindowingSystem::Win32 description
// points to this record, owned by the service's platform layer for the whole
// process. A library reads the window's current size from it.
constexpr uint32_t kHiddenWindowMagic = 0x57505854u;  // "TXPW"
struct HiddenWindowSurface {
  uint32_t magic = kHiddenWindowMagic;
  int32_t width = 0;
  int32_t height = 0;
};

enum class ReplayOutputType : uint32_t {
  Texture = 1,
};

struct FloatVector {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
};

// sample 0xFFFFFFFF: all samples resolved.
struct Subresource {
  uint32_t mip = 0;
  uint32_t slice = 0;
  uint32_t sample = 0;
};

enum class DebugOverlay : uint32_t {
  NoOverlay = 0,
  Drawcall = 1,
  Wireframe = 2,
  Depth = 3,
  Stencil = 4,
  BackfaceCull = 5,
  ViewportScissor = 6,
  NaN = 7,
};

struct TextureDisplay {
  ResourceId resourceId;
  CompType typeCast = CompType::Typeless;
  float rangeMin = 0.0f;
  float rangeMax = 1.0f;
  float scale = 1.0f;  // -1: fit the texture to the output
  bool red = true;
  bool green = true;
  bool blue = true;
  bool alpha = false;
  bool flipY = false;
  float hdrMultiplier = -1.0f;
  bool decodeYUV = false;
  bool linearDisplayAsGamma = true;
  ResourceId customShaderId;
  Subresource subresource;
  bool rawOutput = false;
  float xOffset = 0.0f;
  float yOffset = 0.0f;
  FloatVector backgroundColor;
  DebugOverlay overlay = DebugOverlay::NoOverlay;
};
