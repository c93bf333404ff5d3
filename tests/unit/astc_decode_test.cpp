#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imaging/astc_decode.h"

#define ASTCENC_DYNAMIC_LIBRARY
#include <astcenc.h>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes voidExtent(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Bytes blk = {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (uint8_t v : {r, g, b, a}) {
    uint16_t u = uint16_t(v * 0x0101);
    blk.push_back(uint8_t(u));
    blk.push_back(uint8_t(u >> 8));
  }
  return blk;
}

// One block made by astcenc's own compressor from w x h texels.
Bytes compress(astcenc_profile profile, int w, int h, astcenc_type type, void *texels) {
  astcenc_config config{};
  EXPECT_EQ(astcenc_config_init(profile, unsigned(w), unsigned(h), 1, ASTCENC_PRE_MEDIUM, 0, &config), ASTCENC_SUCCESS);
  astcenc_context *ctx = nullptr;
  EXPECT_EQ(astcenc_context_alloc(&config, 1, &ctx), ASTCENC_SUCCESS);
  void *slices[1] = {texels};
  astcenc_image img{unsigned(w), unsigned(h), 1, type, slices};
  const astcenc_swizzle swz{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
  Bytes out(16);
  EXPECT_EQ(astcenc_compress_image(ctx, &img, &swz, out.data(), out.size(), 0), ASTCENC_SUCCESS);
  astcenc_context_free(ctx);
  return out;
}

}  // namespace

TEST(AstcDecode, DecodesConstantBlocksExactlyInBothProfiles) {
  for (bool srgb : {false, true}) {
    for (auto [w, h] : {std::pair{4, 4}, std::pair{5, 4}, std::pair{12, 12}}) {
      Bytes out(size_t(w * h * 4));
      ASSERT_TRUE(decodeAstcBlock(out.data(), voidExtent(10, 128, 250, 77).data(), srgb, w, h));
      for (int i = 0; i < w * h; i++)
        ASSERT_EQ(Bytes(out.begin() + i * 4, out.begin() + i * 4 + 4), Bytes({10, 128, 250, 77}))
            << "srgb " << srgb << " texel " << i;
    }
  }
}

TEST(AstcDecode, RefusesBlocksItCannotDecode) {
  Bytes out(12 * 12 * 4);
  Bytes hdrVoid = voidExtent(1, 2, 3, 4);
  hdrVoid[1] = 0xFF;  // the HDR bit of a void-extent block

  EXPECT_FALSE(decodeAstcBlock(out.data(), Bytes(16, 0).data(), false, 4, 4));  // reserved block mode
  EXPECT_FALSE(decodeAstcBlock(out.data(), hdrVoid.data(), false, 4, 4));
  EXPECT_FALSE(decodeAstcBlock(out.data(), hdrVoid.data(), true, 4, 4));
  // Footprints that are not 2D ASTC ones.
  EXPECT_FALSE(decodeAstcBlock(out.data(), voidExtent(1, 2, 3, 4).data(), false, 4, 5));
  EXPECT_FALSE(decodeAstcBlock(out.data(), voidExtent(1, 2, 3, 4).data(), false, 0, 0));

  // A block with HDR endpoints, made by the compressor from HDR texels.
  std::vector<float> texels(6 * 6 * 4);
  for (size_t i = 0; i < texels.size(); i++) texels[i] = (i % 4 == 3) ? 1.0f : 4.0f + float(i % 13);
  Bytes hdr = compress(ASTCENC_PRF_HDR, 6, 6, ASTCENC_TYPE_F32, texels.data());
  EXPECT_FALSE(decodeAstcBlock(out.data(), hdr.data(), false, 6, 6));
}

TEST(AstcDecode, MatchesTheSourceOfCompressedBlocks) {
  // Gradients along one axis lie on one colour line, which a block holds
  // nearly exactly: rows come out from the top, texels from the left.
  for (bool srgb : {false, true}) {
    for (bool alongX : {true, false}) {
      Bytes src(8 * 5 * 4);
      for (int y = 0; y < 5; y++)
        for (int x = 0; x < 8; x++) {
          int t = alongX ? x * 32 : y * 60;
          uint8_t *p = &src[size_t(y * 8 + x) * 4];
          p[0] = uint8_t(10 + t * 3 / 4);
          p[1] = uint8_t(240 - t * 3 / 4);
          p[2] = uint8_t(60 + t / 4);
          p[3] = uint8_t(255 - t / 8);
        }
      Bytes blk = compress(srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR, 8, 5, ASTCENC_TYPE_U8, src.data());
      Bytes out(src.size());
      ASSERT_TRUE(decodeAstcBlock(out.data(), blk.data(), srgb, 8, 5));
      for (size_t i = 0; i < src.size(); i++)
        EXPECT_NEAR(int(out[i]), int(src[i]), 4) << "srgb " << srgb << " alongX " << alongX << " byte " << i;
    }
  }
}
