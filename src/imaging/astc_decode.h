// Software decoding of one 2D ASTC block.
#pragma once

#include <cstdint>

// The 2D ASTC block footprints (width x height), in the order a texture's block
// size is looked for.
struct AstcFootprint {
  int w;
  int h;
};
// clang-format off
inline constexpr AstcFootprint kAstcFootprints[] = {{4, 4},  {5, 4},  {5, 5},  {6, 5},   {6, 6},   {8, 5},   {8, 6},
                                                    {8, 8},  {10, 5}, {10, 6}, {10, 8},  {10, 10}, {12, 10}, {12, 12}};
// clang-format on

// Decodes one 16-byte block of blockWidth x blockHeight texels into dst
// (blockWidth x blockHeight RGBA8 pixels, rows from the top). sRGB blocks come
// out sRGB-encoded. False for a block that cannot be decoded: an invalid block,
// one using an HDR endpoint mode, or a footprint that is not a 2D ASTC one; dst
// is then unspecified.
bool decodeAstcBlock(uint8_t *dst, const uint8_t *src, bool isSRGB, int blockWidth, int blockHeight);

// Whether this build has a decoder at all. The Windows build has none (astcenc
// has no package for it): there decodeAstcBlock fails every block, and ASTC
// textures take the paths of any other texture.
bool astcDecoderBuilt();
