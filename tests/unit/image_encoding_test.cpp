/*
 * Tests the path from pixel or readback bytes to a PNG and its base64 text. It covers channel
 * extraction and masks, conversion of RGB and RGBA readbacks to RGBA, one-core and strip PNG
 * encoding, the deflate join that lets separately compressed pieces form one stream, Adler-32
 * combining, the worker pool, piecewise base64, and PNG streams. Results are checked either by
 * decoding them back or by requiring the same bytes as another encoder. Inputs come from
 * fixed-seed LCGs, so every run sees the same data.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <set>
#include <stdexcept>

#include "core/convert.h"
#include "image_decode.h"
#include "imaging/deflate.h"
#include "imaging/deflate_join.h"
#include "imaging/image_encoding_detail.h"
#include "imaging/imaging_workers.h"
#include "imaging/preview_pipeline.h"
#include "imaging/worker_pool.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Decoded to RGBA; channels as stored.
Bytes decodePng(const Bytes &png, int &w, int &h, int &channels) {
  // With no channel count asked for, RGB PNGs still come back four bytes a pixel with alpha 255,
  // while channels reports 3.
  tavrix_test::DecodedImage d = tavrix_test::decodeImageBytes(png);
  w = d.width;
  h = d.height;
  channels = d.channels;
  return std::move(d.pixels);
}

// Colour bytes stay in 0 to 124, and alpha runs from 249 to 255 with the pixel index. A round trip
// therefore also checks that non-opaque alpha survives.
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

// Channels 0 to 3 copy that channel into red, green and blue and make alpha 255, so channel 3
// turns alpha into grey. Any other channel leaves the pixels as they are. The ninth byte, part of
// no whole pixel, is never touched.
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

// For colour, a negative channel shows red, green and blue without alpha, and 4 or more shows
// nothing. For depth, channel 1 shows green and every other channel shows red.
TEST(DisplayChannelMask, ShowsTheRequestedChannels) {
  struct Case {
    int channel;
    bool depth;
    bool r, g, b, a;
  } cases[] = {
      // clang-format off
      {-1, false, true, true, true, false}, {-5, false, true, true, true, false}, {0, false, true, false, false, false},
      {1, false, false, true, false, false}, {2, false, false, false, true, false}, {3, false, false, false, false, true},
      {4, false, false, false, false, false}, {-1, true, true, false, false, false}, {0, true, true, false, false, false},
      {1, true, false, true, false, false},  {3, true, true, false, false, false},  {9, true, true, false, false, false},
      // clang-format on
  };
  for (const Case &c : cases) {
    DisplayChannelMask m = displayChannelMask({c.depth, c.channel});
    EXPECT_EQ(std::vector<bool>({m.red, m.green, m.blue, m.alpha}), std::vector<bool>({c.r, c.g, c.b, c.a}))
        << "channel " << c.channel << " depth " << c.depth;
  }
}

// The width is 2 and the height 1, so 8 or more bytes are read as RGBA (extra bytes ignored) and 6
// or 7 bytes as RGB. For depth, a channel above 3 keeps the bytes unchanged, alpha included, even
// when Opaque is asked for. RGB has no alpha, so it is always 255 and channel 3 shows red.
TEST(ConvertReadback, TurnsRgbAndRgbaReadbacksIntoRgba) {
  // Two pixels. RGBA readback (10,20,30,40) (50,60,70,80); RGB readback (10,20,30) (50,60,70).
  const Bytes rgba = {10, 20, 30, 40, 50, 60, 70, 80};
  const Bytes rgb = {10, 20, 30, 50, 60, 70};
  struct Case {
    const char *name;
    Bytes readback;
    PixelReading reading;
    ReadbackAlpha alpha;
    Bytes expected;
  } cases[] = {
      // clang-format off
      {"rgba colour, alpha forced", rgba, {false, -1}, ReadbackAlpha::Opaque, {10, 20, 30, 255, 50, 60, 70, 255}},
      {"rgba colour, alpha kept", rgba, {false, -1}, ReadbackAlpha::Kept, {10, 20, 30, 40, 50, 60, 70, 80}},
      {"rgba colour, alpha kept above 3", rgba, {false, 5}, ReadbackAlpha::Kept, {10, 20, 30, 40, 50, 60, 70, 80}},
      {"rgba colour, channel 2", rgba, {false, 2}, ReadbackAlpha::Kept, {30, 30, 30, 255, 70, 70, 70, 255}},
      {"rgba colour, channel 3", rgba, {false, 3}, ReadbackAlpha::Opaque, {40, 40, 40, 255, 80, 80, 80, 255}},
      {"rgba depth, no channel", rgba, {true, -1}, ReadbackAlpha::Opaque, {10, 10, 10, 255, 50, 50, 50, 255}},
      {"rgba depth, stencil", rgba, {true, 1}, ReadbackAlpha::Opaque, {20, 20, 20, 255, 60, 60, 60, 255}},
      {"rgba depth, above 3", rgba, {true, 6}, ReadbackAlpha::Opaque, {10, 20, 30, 40, 50, 60, 70, 80}},
      {"longer than rgba", Bytes({10, 20, 30, 40, 50, 60, 70, 80, 1, 2, 3}), {false, -1}, ReadbackAlpha::Kept, rgba},
      {"rgb colour", rgb, {false, -1}, ReadbackAlpha::Opaque, {10, 20, 30, 255, 50, 60, 70, 255}},
      {"rgb colour keeps no alpha", rgb, {false, -1}, ReadbackAlpha::Kept, {10, 20, 30, 255, 50, 60, 70, 255}},
      {"rgb colour, channel 1", rgb, {false, 1}, ReadbackAlpha::Opaque, {20, 20, 20, 255, 60, 60, 60, 255}},
      {"rgb colour, channel 3 shows red", rgb, {false, 3}, ReadbackAlpha::Opaque, {10, 10, 10, 255, 50, 50, 50, 255}},
      {"rgb colour, above 3", rgb, {false, 4}, ReadbackAlpha::Opaque, {10, 20, 30, 255, 50, 60, 70, 255}},
      {"rgb depth", rgb, {true, -1}, ReadbackAlpha::Opaque, {10, 10, 10, 255, 50, 50, 50, 255}},
      {"between rgb and rgba", Bytes({10, 20, 30, 50, 60, 70, 9}), {false, -1}, ReadbackAlpha::Opaque,
       {10, 20, 30, 255, 50, 60, 70, 255}},
      // clang-format on
  };
  for (const Case &c : cases) {
    // The output starts with junk to show that it is replaced, not appended to.
    Bytes out = {1, 2, 3};
    ASSERT_TRUE(convertReadbackToRGBA(c.readback.data(), c.readback.size(), 2, 1, c.reading, out, c.alpha)) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  Bytes out;
  // 5 bytes cannot hold two RGB pixels, so the conversion fails.
  EXPECT_FALSE(convertReadbackToRGBA(rgb.data(), rgb.size() - 1, 2, 1, {}, out));
  // An empty image converts successfully to an empty output.
  EXPECT_TRUE(convertReadbackToRGBA(nullptr, 0, 0, 0, {}, out));
  EXPECT_TRUE(out.empty());
}

TEST(EncodePng, RoundTripsRgbaAndRgbPixels) {
  const uint32_t w = 37, h = 23;
  const Bytes px = pattern(w, h, 3);
  // The junk must be gone after the call.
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
    // Levels 0 to 12 are accepted here; 13 is refused further down.
    ASSERT_TRUE(encodePNGToMemoryAtLevel(px, w, h, level, other)) << level;
    EXPECT_EQ(decodePng(other, dw, dh, n), px) << level;
  }

  Bytes rgb;
  for (size_t i = 0; i < px.size(); i += 4) rgb.insert(rgb.end(), px.begin() + long(i), px.begin() + long(i) + 3);
  Bytes rgbPng;
  // One byte short of three bytes a pixel fails and leaves the destination empty.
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

// 4x6 needs 96 RGBA bytes, or 72 RGB bytes, from a 64-byte buffer. 0x8000 squared is 2^30 pixels,
// so 2^31 or more bytes in either format. 0xFFFFFFFF squared times 4 overflows 64 bits.
TEST(EncodePng, RefusesSizesTheEncoderCannotTakeAndLeavesTheDestinationEmpty) {
  const Bytes px(64, 7);
  struct Case {
    uint32_t w, h;
  } cases[] = {
      // clang-format off
      {0, 4}, {4, 0},
      {4, 6},                    // more pixels than the buffer holds
      // clang-format on
      {0x1000000, 1},            // a row beyond the encoder's range
      {0x8000, 0x8000},          // 2^31 bytes and more in all
      {0xFFFFFFFF, 0xFFFFFFFF},  // beyond 64 bits when multiplied out
  };
  for (const Case &c : cases) {
    Bytes png = {1, 2, 3};
    EXPECT_FALSE(encodePNGToMemory(px, c.w, c.h, png)) << c.w << "x" << c.h;
    // Each refusal empties the destination even when it held bytes.
    EXPECT_TRUE(png.empty());
    Bytes rgbPng;
    EXPECT_FALSE(encodeRGBToPNG(px.data(), px.size(), c.w, c.h, rgbPng)) << c.w << "x" << c.h;
    EXPECT_TRUE(rgbPng.empty());
  }
  Bytes png;
  EXPECT_FALSE(encodePNGToMemoryAtLevel(px, 4, 4, 13, png));  // no such level
  EXPECT_TRUE(png.empty());
}

// The strip encoder and its deflate join, checked with decoders that share no
// code with them: stb_image for whole PNGs, the deflate engine's inflate for the
// joined streams.
namespace {

// Asks the decoder for the given channel count, so RGB and RGBA sources can be compared byte for
// byte.
Bytes decodePngAs(const Bytes &png, int channels, int &w, int &h) {
  tavrix_test::DecodedImage d = tavrix_test::decodeImageBytes(png, channels);
  w = d.width;
  h = d.height;
  return std::move(d.pixels);
}

// Smooth shading with noise and flat areas, roughly like a rendered frame.
Bytes frameLike(uint32_t w, uint32_t h, int channels, uint32_t seed) {
  Bytes px(size_t(w) * h * size_t(channels));
  uint32_t s = seed;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      s = s * 1664525u + 1013904223u;
      uint8_t *p = &px[(size_t(y) * w + x) * size_t(channels)];
      const bool flat = (x / 64 + y / 48) % 3 == 0;
      p[0] = flat ? 30 : uint8_t(x * 255 / (w + 1) + (s >> 29));
      p[1] = flat ? 60 : uint8_t(y * 255 / (h + 1) + ((s >> 20) & 3));
      p[2] = uint8_t((x ^ y) & 0x3F);
      if (channels == 4) p[3] = uint8_t(255 - (x % 5));
    }
  return px;
}

// The output is sized by deflateRawBound, then shrunk to the bytes deflateRaw reports writing.
Bytes rawDeflate(const Bytes &data, int level) {
  DeflateCompressor *c = newDeflateCompressor(level);
  Bytes out(deflateRawBound(c, data.size()));
  out.resize(deflateRaw(c, data.data(), data.size(), out.data(), out.size()));
  freeDeflateCompressor(c);
  return out;
}

// Walks the chunks after the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte
// type, the data and a 4-byte CRC, hence 12 + len. The walk stops when fewer than 8 bytes remain.
size_t idatChunks(const Bytes &png) {
  size_t chunks = 0;
  for (size_t i = 8; i + 8 <= png.size();) {
    const uint32_t len = uint32_t(png[i]) << 24 | uint32_t(png[i + 1]) << 16 | uint32_t(png[i + 2]) << 8 | png[i + 3];
    if (std::string(png.begin() + ptrdiff_t(i) + 4, png.begin() + ptrdiff_t(i) + 8) == "IDAT") chunks++;
    i += 12 + len;
  }
  return chunks;
}

// 40 common bytes and, one time in a thousand, one of 50 rare ones.
uint8_t rareOrCommon(uint32_t r) { return uint8_t((r >> 8) % 1000 == 0 ? 200 + (r >> 20) % 50 : (r >> 8) % 40); }

}  // namespace

TEST(PngStrips, DecodeToTheSamePixelsAsTheInput) {
  struct Case {
    uint32_t w, h;
    unsigned workers;
  } cases[] = {{640, 480, 3}, {1, 700, 2}, {1000, 33, 0}, {257, 611, 7}, {2048, 64, 1}};
  for (const Case &c : cases) {
    WorkerPool pool(c.workers);
    const Bytes px = frameLike(c.w, c.h, 4, c.w * 31 + c.h);
    Bytes png;
    ASSERT_TRUE(encodePNGInStrips(px, c.w, c.h, pool, png)) << c.w << "x" << c.h;
    int w = 0, h = 0;
    EXPECT_EQ(decodePngAs(png, 4, w, h), px) << c.w << "x" << c.h;
    EXPECT_EQ(uint32_t(w), c.w);
    EXPECT_EQ(uint32_t(h), c.h);
  }
}

TEST(PngStrips, LargeImagesTakeTheStripsForRGBAAndRGB) {
  const uint32_t w = 800, h = 700;  // above the parallel threshold
  // The size is asserted to be at or above the threshold, so the plain entry points must take the
  // strip path.
  ASSERT_GE(uint64_t(w) * h, kParallelPngMinPixels);
  for (int channels : {4, 3}) {
    const Bytes px = frameLike(w, h, channels, 7);
    Bytes png;
    if (channels == 4) {
      ASSERT_TRUE(encodePNGToMemory(px, w, h, png));
    } else {
      ASSERT_TRUE(encodeRGBToPNG(px.data(), px.size(), w, h, png));
    }
    int dw = 0, dh = 0;
    EXPECT_EQ(decodePngAs(png, channels, dw, dh), px) << channels;
    // Several IDAT chunks: the strips.
    EXPECT_GT(idatChunks(png), 1u) << channels;
  }
}

// A 1024x1024 frame split into strips over seven workers may grow by at most 3% against
// encodePNGOnOneCore.
TEST(PngStrips, OutputStaysWithinThreePercentOfOneCore) {
  WorkerPool pool(7);
  const uint32_t w = 1024, h = 1024;
  const Bytes px = frameLike(w, h, 4, 3);
  Bytes one, strips;
  ASSERT_TRUE(encodePNGOnOneCore(px, w, h, one));
  ASSERT_TRUE(encodePNGInStrips(px, w, h, pool, strips));
  EXPECT_LE(double(strips.size()), double(one.size()) * 1.03) << one.size() << " " << strips.size();
}

// encodeReadbackToPNG must give exactly the bytes of converting the whole readback and then
// calling encodePNGToMemory. The 800x700 cases are above the strip threshold; 37x23 is below it.
TEST(PngStrips, ReadbacksConvertedInBandsEncodeAsConvertedWhole) {
  struct Case {
    uint32_t w, h;
    int bytesPerPixel;
    PixelReading reading;
    ReadbackAlpha alpha;
  } cases[] = {
      // clang-format off
      {800, 700, 3, {false, -1}, ReadbackAlpha::Opaque}, {800, 700, 4, {false, -1}, ReadbackAlpha::Opaque},
      {800, 700, 4, {false, 2}, ReadbackAlpha::Opaque},  {800, 700, 4, {false, -1}, ReadbackAlpha::Kept},
      {640, 480, 3, {true, -1}, ReadbackAlpha::Opaque},  {37, 23, 3, {false, 1}, ReadbackAlpha::Opaque},
      // clang-format on
  };
  for (const Case &c : cases) {
    const Bytes readback = frameLike(c.w, c.h, c.bytesPerPixel, c.w + uint32_t(c.reading.channel));
    Bytes rgba, expected, png = {1, 2, 3};
    ASSERT_TRUE(convertReadbackToRGBA(readback.data(), readback.size(), c.w, c.h, c.reading, rgba, c.alpha));
    ASSERT_TRUE(encodePNGToMemory(rgba, c.w, c.h, expected));
    ASSERT_TRUE(encodeReadbackToPNG(readback.data(), readback.size(), c.w, c.h, c.reading, png, c.alpha));
    EXPECT_EQ(png, expected) << c.w << "x" << c.h << " " << c.bytesPerPixel << " channel " << c.reading.channel;
  }
  Bytes png = {1};
  // A null readback fails and empties the destination.
  EXPECT_FALSE(encodeReadbackToPNG(nullptr, 5, 2, 1, {}, png));
  EXPECT_TRUE(png.empty());
}

TEST(PngBase64, LargeImagesWrittenInPiecesGiveTheSameText) {
  // A piece of 3 << 18 = 786432 bytes is a multiple of 3, so its text needs no padding. The sizes
  // sit just around two pieces and just after five.
  const size_t piece = 3 << 18;
  for (size_t size : {size_t(0), size_t(5), 2 * piece - 1, 2 * piece, 2 * piece + 1, 5 * piece + 2}) {
    Bytes png(size);
    uint32_t s = uint32_t(size);
    for (uint8_t &v : png) v = uint8_t((s = s * 1103515245u + 12345u) >> 24);
    // Both texts start with "prefix", so appendPNGBase64 must append and not overwrite.
    std::string expected = "prefix", text = "prefix";
    base64Append(png.data(), png.size(), expected);
    appendPNGBase64(png, text);
    EXPECT_EQ(text, expected) << size;
  }
}

// For each input and level, the first stream's final block is found and its end bit noted mod 8.
// The stream is made joinable and followed by a separately compressed second stream. Inflating the
// result must give a then b and consume every byte. The set of end bits must reach all 8
// positions.
TEST(DeflateJoin, JoinedStreamsInflateToTheirInputsInARow) {
  // Inputs of many sizes and kinds end their last block at every bit position.
  std::set<unsigned> endBits;
  uint32_t s = 1;
  for (int round = 0; round < 160; round++) {
    // a grows from 0 to about 16000 bytes, jumping by 5000 or 10000 when round % 3 is 1 or 2. b
    // runs from 300 to 2049 bytes.
    Bytes a(size_t(round) * 37 + size_t(round % 3) * 5000), b(300 + size_t(round) * 11);
    // Short runs, noise, and a skewed spread whose rare bytes get codes longer than the walk's table.
    for (uint8_t &v : a)
      v = uint8_t(round % 4 == 3 ? rareOrCommon(s = s * 1103515245u + 12345u)
                  : round % 2    ? (s = s * 1103515245u + 12345u) >> 24
                                 : (s++ % 13));
    for (uint8_t &v : b) v = uint8_t(s = s * 1103515245u + 12345u);
    for (int level : {0, 1, 6, 12}) {
      Bytes first = rawDeflate(a, level);
      DeflateFinalBlock block;
      ASSERT_TRUE(findFinalDeflateBlock(first.data(), first.size(), block));
      endBits.insert(unsigned(block.endBit & 7));
      size_t size = first.size();
      // The slack gives makeDeflateJoinable room past the stream's end. joined then takes the
      // first size bytes as they stand after the call.
      first.resize(size + kDeflateJoinSlack);
      ASSERT_TRUE(makeDeflateJoinable(first.data(), size));
      Bytes joined(first.begin(), first.begin() + ptrdiff_t(size));
      const Bytes second = rawDeflate(b, level);
      joined.insert(joined.end(), second.begin(), second.end());
      // One spare byte of room means output beyond a and b would show up in outSize instead of
      // being stopped by a full buffer.
      Bytes out(a.size() + b.size() + 1);
      size_t inUsed = 0, outSize = 0;
      ASSERT_TRUE(inflateRaw(joined.data(), joined.size(), out.data(), out.size(), inUsed, outSize))
          << round << " level " << level;
      EXPECT_EQ(inUsed, joined.size());
      Bytes expected = a;
      expected.insert(expected.end(), b.begin(), b.end());
      out.resize(outSize);
      EXPECT_EQ(out, expected) << round << " level " << level;
    }
  }
  EXPECT_EQ(endBits.size(), 8u);
}

TEST(DeflateJoin, RefusesWhatIsNotOneWholeStream) {
  Bytes data(5000, 7);
  Bytes stream = rawDeflate(data, 6);
  DeflateFinalBlock block;
  // One byte short, one extra trailing byte, a lone block whose type bits are 3, and empty input
  // must all be refused.
  Bytes cut(stream.begin(), stream.end() - 1);
  EXPECT_FALSE(findFinalDeflateBlock(cut.data(), cut.size(), block));
  Bytes longer = stream;
  longer.push_back(0);
  EXPECT_FALSE(findFinalDeflateBlock(longer.data(), longer.size(), block));
  Bytes reserved = {0x07};  // block type 3
  EXPECT_FALSE(findFinalDeflateBlock(reserved.data(), reserved.size(), block));
  EXPECT_FALSE(findFinalDeflateBlock(nullptr, 0, block));
}

TEST(DeflateJoin, Adler32CombinesLikeOneRun) {
  Bytes data(200000);
  uint32_t s = 9;
  for (uint8_t &v : data) v = uint8_t((s = s * 1103515245u + 12345u) >> 24);
  // 65521 is the Adler-32 modulus, so the cuts include one and two full modulus lengths, plus
  // empty first and second halves.
  for (size_t cut : {size_t(0), size_t(1), size_t(65521), size_t(131042), data.size()}) {
    const uint32_t first = adler32Of(1, data.data(), cut);
    const uint32_t second = adler32Of(1, data.data() + cut, data.size() - cut);
    // Only the second part's length is passed. The combined value must equal one run over all the
    // data, which starts from 1.
    EXPECT_EQ(adler32Combine(first, second, data.size() - cut), adler32Of(1, data.data(), data.size()))
        << cut;
  }
}

TEST(WorkerPool, RunsEveryJobAndPassesOnTheFirstError) {
  // Zero workers is included. Each of 100 indices must run exactly once.
  for (unsigned workers : {0u, 1u, 5u}) {
    WorkerPool pool(workers);
    std::vector<std::atomic<int>> ran(100);
    pool.forEach(ran.size(), [&](size_t i) { ran[i]++; });
    for (auto &r : ran) EXPECT_EQ(r.load(), 1);
    // An exception thrown by one job must come out of forEach.
    EXPECT_THROW(pool.forEach(10, [](size_t i) {
      if (i == 4) throw std::runtime_error("job failed");
    }),
                 std::runtime_error);
    // After the failed forEach, the same pool must still run a whole batch.
    std::atomic<int> after{0};
    WorkerPool::Batch batch(pool);
    for (int i = 0; i < 20; i++) batch.run([&] { after++; });
    batch.wait();
    EXPECT_EQ(after.load(), 20);
  }
}

TEST(WorkerPool, WaitsUntilAJobHasMadeItReadyRunningQueuedJobsMeanwhile) {
  // With 0 workers no other thread exists. Each wait can end only because the waiting side ran the
  // queued jobs.
  for (unsigned workers : {0u, 3u}) {
    WorkerPool pool(workers);
    std::vector<std::atomic<bool>> done(12);
    WorkerPool::Batch batch(pool);
    for (size_t i = 0; i < done.size(); i++) batch.run([&, i] { done[i] = true; });
    for (size_t i = 0; i < done.size(); i++) {
      batch.waitUntil([&] { return done[i].load(); });
      EXPECT_TRUE(done[i]) << i;
    }
    batch.waitUntil([] { return false; });  // returns once every job has ended
    batch.wait();
  }
}

TEST(Base64Pieces, PiecesInARowGiveTheTextOfTheWhole) {
  Bytes data(100);
  uint32_t s = 3;
  for (uint8_t &v : data) v = uint8_t((s = s * 1103515245u + 12345u) >> 24);
  // Cuts leaving carries of 0, 1 and 2 bytes, empty pieces, pieces shorter than a carry.
  const std::vector<std::vector<size_t>> cutsOf = {
      {}, {30}, {31}, {32}, {1, 2, 3}, {0, 0, 50}, {1, 1, 1, 1, 99}, {2, 4, 9, 10, 47}, {100}};
  for (size_t total : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(64), size_t(100)}) {
    for (const std::vector<size_t> &cuts : cutsOf) {
      Base64Pieces pieces;
      std::string text;
      size_t from = 0;
      auto add = [&](size_t to) {
        // maxText bounds the text for a piece, and add returns the characters actually written.
        // Bytes that do not fill a group wait for the next piece.
        std::string piece(Base64Pieces::maxText(to - from), '?');
        piece.resize(pieces.add(data.data() + from, to - from, piece.data()));
        text += piece;
        from = to;
      };
      for (size_t cut : cuts)
        if (cut >= from && cut <= total) add(cut);
      add(total);
      char end[4];
      // finish writes at most 4 characters, the padded last group.
      text.append(end, pieces.finish(end));
      EXPECT_EQ(text, base64Encode(data.data(), total)) << total << " in " << cuts.size() + 1 << " pieces";
    }
  }
}

TEST(DeflateJoin, StoredBlocksJoinAndInflateToTheirInput) {
  uint32_t s = 5;
  // A stored block holds at most 65535 bytes, so these sizes need one, one, one, two and three
  // blocks. Size 0 must still give a stream that inflates.
  for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(140000)}) {
    Bytes a(size), b(999);
    for (uint8_t &v : a) v = uint8_t((s = s * 1103515245u + 12345u) >> 24);
    for (uint8_t &v : b) v = uint8_t(s++ % 7);
    // Stored, then compressed and final; and stored and final alone.
    Bytes joined(storedDeflateSize(a.size()));
    // Passing false leaves the stored blocks non-final, so the compressed stream after them ends
    // the whole stream.
    storedDeflate(a.data(), a.size(), false, joined.data());
    const Bytes second = rawDeflate(b, 1);
    joined.insert(joined.end(), second.begin(), second.end());
    Bytes alone(storedDeflateSize(a.size()));
    storedDeflate(a.data(), a.size(), true, alone.data());
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    for (auto [stream, want] : {std::pair{&joined, &expected}, std::pair{&alone, &a}}) {
      Bytes out(want->size() + 1);
      size_t inUsed = 0, outSize = 0;
      ASSERT_TRUE(inflateRaw(stream->data(), stream->size(), out.data(), out.size(), inUsed, outSize)) << size;
      EXPECT_EQ(inUsed, stream->size());
      out.resize(outSize);
      EXPECT_EQ(out, *want) << size;
    }
  }
}

// A stream hands on the bytes the strip encoder makes in one go, as base64: the
// signature and header with the first strip's chunk, then one piece a strip,
// then the end.
TEST(PngStream, GivesTheStripEncodersBytesAStripAtATime) {
  // The expected bytes are encodePNGInStrips' output. The stream must produce the same bytes
  // whether it is given whole pixels or asks for rows y0 to y1 through the band callback.
  struct Case {
    uint32_t w, h;
    unsigned workers;
  } cases[] = {
      // clang-format off
      // 16-row strips but the last, of 1 row; the same from 2 threads at once.
      {1000, 33, 0}, {600, 33, 1},
      // Strips of 30, 59 and 20 rows, the middle ones a pixel wide; 4 strips of 16.
      {640, 480, 3}, {1, 700, 2}, {257, 611, 7}, {2048, 64, 1},
      // clang-format on
  };
  for (const Case &c : cases) {
    for (bool bands : {false, true}) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (bands ? " bands" : " pixels"));
      WorkerPool pool(c.workers);
      const Bytes px = frameLike(c.w, c.h, 4, c.w * 7 + c.h);
      Bytes expected;
      ASSERT_TRUE(encodePNGInStrips(px, c.w, c.h, pool, expected));
      std::unique_ptr<PngStream> stream =
          bands ? startPNGStreamFromBands(
                      c.w, c.h,
                      [&px, w = c.w](uint32_t y0, uint32_t y1, Bytes &band) {
                        band.assign(px.begin() + ptrdiff_t(y0) * w * 4,
                                    px.begin() + ptrdiff_t(y1) * w * 4);
                      },
                      pool)
                : startPNGStream(px, c.w, c.h, pool);
      ASSERT_TRUE(stream);
      std::vector<std::string> pieces;
      // writeBase64 returns the PNG's byte size. The number of pieces is one more than the number
      // of IDAT chunks.
      const uint64_t size = stream->writeBase64([&](std::string_view piece) { pieces.emplace_back(piece); });
      EXPECT_EQ(size, expected.size());
      EXPECT_EQ(pieces.size(), idatChunks(expected) + 1);
      std::string text;
      for (const std::string &p : pieces) text += p;
      EXPECT_EQ(text, base64Encode(expected));
      int w = 0, h = 0;
      EXPECT_EQ(decodePngAs(expected, 4, w, h), px);
    }
  }
  // Sizes the encoder cannot take start no stream.
  WorkerPool pool(1);
  // Zero width, too few bytes and a width of 0x1000000 start no stream.
  EXPECT_FALSE(startPNGStream(Bytes(16), 0, 4, pool));
  EXPECT_FALSE(startPNGStream(Bytes(16), 4, 4, pool));  // fewer bytes than pixels
  EXPECT_FALSE(startPNGStreamFromBands(
      0x1000000, 2, [](uint32_t, uint32_t, Bytes &) {}, pool));
}

TEST(PngDeflateLevel, RowsOfNearlyAllZerosTakeTheSmoothLevel) {
  // All zeros pick the smooth level. The marks fall on multiples of 61, every 1525th byte and then
  // every 610th, which the comments count as 4% and 10% of the looks. The switch therefore lies
  // between those two shares.
  Bytes rows(100000, 0);
  EXPECT_EQ(pngDeflateLevelFor(rows.data(), rows.size()), kPngSmoothDeflateLevel);
  for (size_t i = 0; i < rows.size(); i += 61 * 25) rows[i] = 1;  // 4% of the looks
  EXPECT_EQ(pngDeflateLevelFor(rows.data(), rows.size()), kPngSmoothDeflateLevel);
  for (size_t i = 0; i < rows.size(); i += 61 * 10) rows[i] = 1;  // 10%
  EXPECT_EQ(pngDeflateLevelFor(rows.data(), rows.size()), kPngDeflateLevel);
  // Empty rows take the ordinary level.
  EXPECT_EQ(pngDeflateLevelFor(rows.data(), 0), kPngDeflateLevel);
}

// Smooth bands (a row of one colour each, filtered to zeros) between bands of
// frameLike rows: strips of both levels in one image, every encoder the same pixels.
TEST(PngDeflateLevel, ImagesWithSmoothAndBusyStripsDecodeToTheirPixels) {
  const uint32_t w = 640, h = 512;
  Bytes px = frameLike(w, h, 4, 11);
  // Rows in 64-row bands with even y / 64 become one colour each, red = y, green 40, blue 90, so
  // filtering leaves them nearly all zero.
  for (uint32_t y = 0; y < h; y++)
    if (y / 64 % 2 == 0)
      for (uint32_t x = 0; x < w; x++) {
        uint8_t *p = &px[(size_t(y) * w + x) * 4];
        p[0] = uint8_t(y);
        p[1] = 40;
        p[2] = 90;
        p[3] = 255;
      }
  WorkerPool pool(3);
  Bytes strips;
  ASSERT_TRUE(encodePNGInStrips(px, w, h, pool, strips));
  int dw = 0, dh = 0;
  EXPECT_EQ(decodePngAs(strips, 4, dw, dh), px);
  std::unique_ptr<PngStream> stream = startPNGStream(px, w, h, pool);
  ASSERT_TRUE(stream);
  std::string text;
  stream->writeBase64([&](std::string_view piece) { text += piece; });
  EXPECT_EQ(text, base64Encode(strips));

  // On one core the whole image chooses: a smooth one its level's bytes.
  const Bytes smooth(px.begin(), px.begin() + ptrdiff_t(w) * 64 * 4);
  Bytes one, atSmoothLevel, atLevel;
  ASSERT_TRUE(encodePNGOnOneCore(smooth, w, 64, one));
  ASSERT_TRUE(encodePNGToMemoryAtLevel(smooth, w, 64, kPngSmoothDeflateLevel, atSmoothLevel));
  ASSERT_TRUE(encodePNGToMemoryAtLevel(smooth, w, 64, kPngDeflateLevel, atLevel));
  // On one core the level is chosen for the whole image, so a smooth image must match the smooth
  // level's bytes exactly.
  EXPECT_EQ(one, atSmoothLevel);
#ifndef _WIN32
  EXPECT_NE(one, atLevel);  // the Windows build's zlib deflates both levels alike (deflate_zlib.cpp)
#endif
  EXPECT_EQ(decodePngAs(one, 4, dw, dh), smooth);
  ASSERT_TRUE(encodePNGOnOneCore(px, w, h, one));
  EXPECT_EQ(decodePngAs(one, 4, dw, dh), px);
}

// encodePng, the previews' one way to a PNG: each kind of image gives the bytes
// its encoder gives, a large RGBA image as a stream of the strip encoder's.
TEST(PngStream, EncodePngGivesTheEncodersBytesForEachKindOfImage) {
  // A large image streams unless it is RGB. RGB goes through encodeRGBToPNG even at 800x700.
  // Converted images are converted whole first, bands are taken as they are, and channel 7 keeps
  // the pixels unchanged.
  enum class Kind {
    Converted,
    RGB,
    Bands
  };
  struct Case {
    Kind kind;
    uint32_t w, h;
    int bytesPerPixel;
    bool depth;
    int channel;
  } cases[] = {
      // clang-format off
      {Kind::Converted, 37, 23, 3, false, -1}, {Kind::Converted, 37, 23, 4, false, 2},
      {Kind::Converted, 37, 23, 4, false, 7},  {Kind::Converted, 800, 700, 4, false, -1},
      {Kind::Converted, 640, 480, 3, true, -1}, {Kind::RGB, 37, 23, 3, false, -1},
      {Kind::RGB, 800, 700, 3, false, -1},     {Kind::Bands, 37, 23, 4, false, -1},
      {Kind::Bands, 800, 700, 4, false, -1},
      // clang-format on
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(int(c.kind)) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    const Bytes pixels = frameLike(c.w, c.h, c.bytesPerPixel, c.w + uint32_t(c.channel + 1));
    // The threshold decides between the strip bytes from imagingWorkers() and the plain encoder's
    // bytes.
    const bool large = uint64_t(c.w) * c.h >= kParallelPngMinPixels && c.kind != Kind::RGB;
    Bytes rgba = pixels, expected;
    if (c.kind == Kind::Converted) {
      ASSERT_TRUE(convertReadbackToRGBA(pixels.data(), pixels.size(), c.w, c.h, {c.depth, c.channel}, rgba));
    }
    if (c.kind == Kind::RGB) {
      ASSERT_TRUE(encodeRGBToPNG(pixels.data(), pixels.size(), c.w, c.h, expected));
    } else if (large) {
      ASSERT_TRUE(encodePNGInStrips(rgba, c.w, c.h, imagingWorkers(), expected));
    } else {
      ASSERT_TRUE(encodePNGToMemory(rgba, c.w, c.h, expected));
    }

    PngImage image = c.kind == Kind::RGB ? PngImage::rgb(pixels, c.w, c.h)
                     : c.kind == Kind::Converted
                         ? PngImage::converted(pixels, c.w, c.h, {c.depth, c.channel})
                         : PngImage::bands(c.w, c.h, [&pixels, w = c.w](uint32_t y0, uint32_t y1, Bytes &band) {
                             band.assign(pixels.begin() + ptrdiff_t(y0) * w * 4,
                                         pixels.begin() + ptrdiff_t(y1) * w * 4);
                           });
    ReplyPng png;
    ASSERT_TRUE(encodePng(std::move(image), png));
    // A reply holds either a stream or bytes: the stream exactly when the image is large.
    EXPECT_EQ(bool(png.stream), large);
    std::string text;
    if (png.stream)
      png.stream->writeBase64([&](std::string_view piece) { text += piece; });
    else
      text = base64Encode(png.bytes);
    EXPECT_EQ(text, base64Encode(expected));
  }
  // Fewer bytes than three a pixel encode nothing.
  ReplyPng png;
  // Fewer than three bytes a pixel fails, and the reply stays empty.
  EXPECT_FALSE(encodePng(PngImage::converted(Bytes(3 * 800 * 700 - 1), 800, 700, {}), png));
  EXPECT_TRUE(png.empty());
  EXPECT_FALSE(encodePng(PngImage::rgb(Bytes(3 * 20 - 1), 5, 4), png));
  EXPECT_TRUE(png.empty());
}
