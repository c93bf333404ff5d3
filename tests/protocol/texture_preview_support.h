// What the getTexturePreview tests share: the texture kinds their captures
// mark, a texture of test pixels and the ASTC format.
#pragma once

#include <cstdint>

#include "image_support.h"
#include "service_client.h"

namespace tavrix_test {

inline constexpr uint32_t kColorTarget = 0x2;
inline constexpr uint32_t kDepthTarget = 0x4;
inline constexpr uint32_t kSwapBuffer = 0x10;

// A texture of test pixels, w x h, with more members.
inline json testTexture(uint64_t id, int w, int h, json extra = json::object()) {
  extra["pixels"] = pixelsOf(testPixels(w, h));
  return texture(id, w, h, std::move(extra));
}

inline json astcFormat(int compType = 2) { return {{"type", 11}, {"compType", compType}, {"compCount", 4}}; }

}  // namespace tavrix_test
