#include <gtest/gtest.h>

#include <climits>

#include "imaging/image_encoding.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using Bytes = std::vector<uint8_t>;

// Decoded to RGBA; channels as stored.
Bytes decodePng(const Bytes &png, int &w, int &h, int &channels) {
  stbi_uc *px = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &channels, 4);
  if (!px) return {};
  Bytes out(px, px + size_t(w) * h * 4);
  stbi_image_free(px);
  return out;
}

Bytes pattern(uint32_t w, uint32_t h, uint32_t seed) {
  Bytes px(size_t(w) * h * 4);
  uint32_t s = seed;
  for (size_t i = 0; i < px.size(); i++) {
    s = s * 1664525u + 1013904223u;
    px[i] = uint8_t((i % 4 == 3) ? 255 - (i / 4) % 7 : (s >> 24) / 3 + (i / 4) % 40);
  }
  return px;
}

}  // namespace

TEST(ChannelExtract, GreysOneChannelOfWholePixels) {
  struct Case {
    int channel;
    Bytes expected;
  } cases[] = {
      {0, {10, 10, 10, 255, 50, 50, 50, 255, 90}},
      {1, {20, 20, 20, 255, 60, 60, 60, 255, 90}},
      {3, {40, 40, 40, 255, 80, 80, 80, 255, 90}},
      {-1, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
      {4, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
      {7, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
  };
  for (const Case &c : cases) {
    Bytes px = {10, 20, 30, 40, 50, 60, 70, 80, 90};  // a trailing partial pixel stays
    applyChannelExtractToRGBA(px, c.channel);
    EXPECT_EQ(px, c.expected) << c.channel;
  }
}

TEST(DisplayChannelMask, ShowsTheRequestedChannels) {
  struct Case {
    int channel;
    bool depth;
    bool r, g, b, a;
  } cases[] = {
      {-1, false, true, true, true, false}, {-5, false, true, true, true, false}, {0, false, true, false, false, false},
      {1, false, false, true, false, false}, {2, false, false, false, true, false}, {3, false, false, false, false, true},
      {4, false, false, false, false, false}, {-1, true, true, false, false, false}, {0, true, true, false, false, false},
      {1, true, false, true, false, false},  {3, true, true, false, false, false},  {9, true, true, false, false, false},
  };
  for (const Case &c : cases) {
    DisplayChannelMask m = displayChannelMask(c.channel, c.depth);
    EXPECT_EQ(std::vector<bool>({m.red, m.green, m.blue, m.alpha}), std::vector<bool>({c.r, c.g, c.b, c.a}))
        << "channel " << c.channel << " depth " << c.depth;
  }
}

TEST(ConvertReadback, TurnsRgbAndRgbaReadbacksIntoRgba) {
  // Two pixels. RGBA readback (10,20,30,40) (50,60,70,80); RGB readback (10,20,30) (50,60,70).
  const Bytes rgba = {10, 20, 30, 40, 50, 60, 70, 80};
  const Bytes rgb = {10, 20, 30, 50, 60, 70};
  struct Case {
    const char *name;
    Bytes readback;
    bool depth;
    int channel;
    bool keepAlpha;
    Bytes expected;
  } cases[] = {
      {"rgba colour, alpha forced", rgba, false, -1, false, {10, 20, 30, 255, 50, 60, 70, 255}},
      {"rgba colour, alpha kept", rgba, false, -1, true, {10, 20, 30, 40, 50, 60, 70, 80}},
      {"rgba colour, alpha kept above 3", rgba, false, 5, true, {10, 20, 30, 40, 50, 60, 70, 80}},
      {"rgba colour, channel 2", rgba, false, 2, true, {30, 30, 30, 255, 70, 70, 70, 255}},
      {"rgba colour, channel 3", rgba, false, 3, false, {40, 40, 40, 255, 80, 80, 80, 255}},
      {"rgba depth, no channel", rgba, true, -1, false, {10, 10, 10, 255, 50, 50, 50, 255}},
      {"rgba depth, stencil", rgba, true, 1, false, {20, 20, 20, 255, 60, 60, 60, 255}},
      {"rgba depth, above 3", rgba, true, 6, false, {10, 20, 30, 40, 50, 60, 70, 80}},
      {"longer than rgba", Bytes({10, 20, 30, 40, 50, 60, 70, 80, 1, 2, 3}), false, -1, true, rgba},
      {"rgb colour", rgb, false, -1, false, {10, 20, 30, 255, 50, 60, 70, 255}},
      {"rgb colour keeps no alpha", rgb, false, -1, true, {10, 20, 30, 255, 50, 60, 70, 255}},
      {"rgb colour, channel 1", rgb, false, 1, false, {20, 20, 20, 255, 60, 60, 60, 255}},
      {"rgb colour, channel 3 shows red", rgb, false, 3, false, {10, 10, 10, 255, 50, 50, 50, 255}},
      {"rgb colour, above 3", rgb, false, 4, false, {10, 20, 30, 255, 50, 60, 70, 255}},
      {"rgb depth", rgb, true, -1, false, {10, 10, 10, 255, 50, 50, 50, 255}},
      {"between rgb and rgba", Bytes({10, 20, 30, 50, 60, 70, 9}), false, -1, false, {10, 20, 30, 255, 50, 60, 70, 255}},
  };
  for (const Case &c : cases) {
    Bytes out = {1, 2, 3};
    ASSERT_TRUE(convertReadbackToRGBA(c.readback.data(), c.readback.size(), 2, 1, c.depth, c.channel, c.keepAlpha, out))
        << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  Bytes out;
  EXPECT_FALSE(convertReadbackToRGBA(rgb.data(), rgb.size() - 1, 2, 1, false, -1, false, out));
  EXPECT_TRUE(convertReadbackToRGBA(nullptr, 0, 0, 0, false, -1, false, out));
  EXPECT_TRUE(out.empty());
}

TEST(EncodePng, RoundTripsRgbaAndRgbPixels) {
  const uint32_t w = 37, h = 23;
  const Bytes px = pattern(w, h, 3);
  Bytes png = {1, 2, 3};  // emptied first
  ASSERT_TRUE(encodePNGToMemory(px, w, h, png));
  int dw = 0, dh = 0, n = 0;
  EXPECT_EQ(decodePng(png, dw, dh, n), px);
  EXPECT_EQ(dw, int(w));
  EXPECT_EQ(dh, int(h));
  EXPECT_EQ(n, 4);

  // Every deflate level gives the same pixels.
  for (int level : {0, 1, 6, 12}) {
    Bytes other;
    ASSERT_TRUE(encodePNGToMemoryAtLevel(px, w, h, level, other)) << level;
    EXPECT_EQ(decodePng(other, dw, dh, n), px) << level;
  }

  Bytes rgb;
  for (size_t i = 0; i < px.size(); i += 4) rgb.insert(rgb.end(), px.begin() + long(i), px.begin() + long(i) + 3);
  Bytes rgbPng;
  EXPECT_FALSE(encodeRGBToPNG(rgb.data(), rgb.size() - 1, w, h, rgbPng));
  EXPECT_TRUE(rgbPng.empty());
  ASSERT_TRUE(encodeRGBToPNG(rgb.data(), rgb.size(), w, h, rgbPng));
  Bytes decoded = decodePng(rgbPng, dw, dh, n);
  EXPECT_EQ(n, 3);
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_EQ(decoded[i], px[i]);
    ASSERT_EQ(decoded[i + 2], px[i + 2]);
    ASSERT_EQ(decoded[i + 3], 255);
  }
}

TEST(EncodePng, RefusesSizesTheEncoderCannotTakeAndLeavesTheDestinationEmpty) {
  const Bytes px(64, 7);
  struct Case {
    uint32_t w, h;
  } cases[] = {
      {0, 4}, {4, 0},
      {4, 6},                    // more pixels than the buffer holds
      {0x1000000, 1},            // a row beyond the encoder's range
      {0x8000, 0x8000},          // 2^31 bytes and more in all
      {0xFFFFFFFF, 0xFFFFFFFF},  // beyond 64 bits when multiplied out
  };
  for (const Case &c : cases) {
    Bytes png = {1, 2, 3};
    EXPECT_FALSE(encodePNGToMemory(px, c.w, c.h, png)) << c.w << "x" << c.h;
    EXPECT_TRUE(png.empty());
    Bytes rgbPng;
    EXPECT_FALSE(encodeRGBToPNG(px.data(), px.size(), c.w, c.h, rgbPng)) << c.w << "x" << c.h;
    EXPECT_TRUE(rgbPng.empty());
  }
  Bytes png;
  EXPECT_FALSE(encodePNGToMemoryAtLevel(px, 4, 4, 13, png));  // no such level
  EXPECT_TRUE(png.empty());
}
