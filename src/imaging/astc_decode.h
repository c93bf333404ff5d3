// Software decoding of one 2D ASTC block.
#pragma once

#include <cstdint>

// Decodes one 16-byte block of blockWidth x blockHeight texels into dst
// (blockWidth x blockHeight RGBA8 pixels, rows from the top). sRGB blocks come
// out sRGB-encoded. False for a block that cannot be decoded: an invalid block,
// one using an HDR endpoint mode, or a footprint that is not a 2D ASTC one; dst
// is then unspecified.
bool decodeAstcBlock(uint8_t *dst, const uint8_t *src, bool isSRGB, int blockWidth, int blockHeight);
