// PNG encoding: stb_image_write's PNG writer (its row filters and container)
// with libdeflate as the deflate engine behind stb's compressor hook. stb's own
// compressor is slow and compresses poorly; the pixels are the same, only the
// bytes of the deflate stream differ. The CRC of the container comes from
// libdeflate too (same values, faster). This file is compiled at -O3 (see
// CMakeLists.txt): stb's row filters and their per-row estimate are loops the
// compiler vectorises only there, and they are most of the encoding time.
//
// Large images are encoded in horizontal strips on the imaging room's workers:
// each strip is filtered exactly as stb filters it and compressed as raw
// deflate of its own; the strips are joined into one zlib stream
// (image_encoding_strips.h), one IDAT chunk each. Only the deflate bytes differ
// from the single-core encoding: each strip starts without the previous rows'
// history.
#include "imaging/image_encoding.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "imaging/image_encoding_strips.h"
#include "imaging/imaging_workers.h"
#include "imaging/worker_pool.h"

namespace {

thread_local int t_deflateLevel = kPngDeflateLevel;

// One compressor per level and thread, kept for the thread's life.
struct CompressorCache {
  std::array<libdeflate_compressor *, 13> byLevel{};
  ~CompressorCache() {
    for (libdeflate_compressor *c : byLevel)
      if (c) libdeflate_free_compressor(c);
  }
  libdeflate_compressor *get(int level) {
    if (level < 0 || level >= int(byLevel.size())) return nullptr;
    if (!byLevel[size_t(level)]) byLevel[size_t(level)] = libdeflate_alloc_compressor(level);
    return byLevel[size_t(level)];
  }
};

// stb's compressor hook: a zlib stream in a malloc'd buffer, or null. stb hands
// its own level (8) as quality; this engine uses t_deflateLevel instead.
libdeflate_compressor *compressorFor(int level) {
  static thread_local CompressorCache cache;
  return cache.get(level);
}

unsigned char *zlibCompressWithLibdeflate(unsigned char *data, int dataLen, int *outLen, int) {
  libdeflate_compressor *c = compressorFor(t_deflateLevel);
  if (!c || dataLen < 0) return nullptr;
  size_t bound = libdeflate_zlib_compress_bound(c, size_t(dataLen));
  // stb adds its container to the stream in int arithmetic.
  if (bound > size_t(INT_MAX) - 64) return nullptr;
  auto *out = static_cast<unsigned char *>(std::malloc(bound));
  if (!out) return nullptr;
  size_t n = libdeflate_zlib_compress(c, data, size_t(dataLen), out, bound);
  if (n == 0) {
    std::free(out);
    return nullptr;
  }
  *outLen = int(n);
  return out;
}

unsigned int crc32WithLibdeflate(unsigned char *buffer, int len) {
  return libdeflate_crc32(0, buffer, len > 0 ? size_t(len) : 0);
}

}  // namespace

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STBIW_ZLIB_COMPRESS zlibCompressWithLibdeflate
#define STBIW_CRC32 crc32WithLibdeflate
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// stb computes every size in int: width x channels, the filtered image (a filter
// byte per row) and its per-row filter estimate (at most 128 a byte). Sizes are
// checked in 64 bits before it runs.
bool fitsEncoder(uint32_t width, uint32_t height, int channels) {
  if (width == 0 || height == 0) return false;
  uint64_t row = uint64_t(width) * uint64_t(channels);
  if (row > 0xFFFFFFu) return false;
  return (row + 1) * uint64_t(height) <= uint64_t(INT_MAX);
}

void stbiWriteToVector(void *context, void *data, int size) {
  auto *dst = static_cast<std::vector<uint8_t> *>(context);
  const auto *bytes = static_cast<const uint8_t *>(data);
  if (size > 0) dst->insert(dst->end(), bytes, bytes + size);
}

}  // namespace

namespace {

// Rows y0 to y1 (exclusive) as stb's PNG writer filters them: per row the filter
// with the smallest sum of absolute values, its type byte before the row.
void filterRows(const uint8_t *pixels, int width, int height, int n, int y0, int y1, uint8_t *out,
                signed char *line) {
  auto *px = const_cast<unsigned char *>(pixels);
  const int rowBytes = width * n;
  for (int j = y0; j < y1; ++j, out += rowBytes + 1) {
    int best = 0, bestValue = 0x7fffffff, filter = 0;
    for (filter = 0; filter < 5; filter++) {
      stbiw__encode_png_line(px, rowBytes, width, height, j, n, filter, line);
      int estimate = 0;
      for (int i = 0; i < rowBytes; ++i) estimate += std::abs(int(line[i]));
      if (estimate < bestValue) {
        bestValue = estimate;
        best = filter;
      }
    }
    if (filter != best) stbiw__encode_png_line(px, rowBytes, width, height, j, n, best, line);
    out[0] = uint8_t(best);
    std::memcpy(out + 1, line, size_t(rowBytes));
  }
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), b, b + 4);
}

// One strip's share of the IDAT data: its deflate bytes (the zlib header before
// the first), the CRC of its chunk so far and the Adler-32 of its filtered rows.
struct EncodedStrip {
  std::vector<uint8_t> data;
  uint32_t crc = 0;
  uint32_t adler = 1;
  uint64_t rawSize = 0;
  bool ok = false;
};

// The single-core encoding, appended to png.
bool encodeOnOneCore(const uint8_t *pixels, uint32_t width, uint32_t height, int n, std::vector<uint8_t> &png) {
  if (n == 3)
    return stbi_write_png_to_func(stbiWriteToVector, &png, int(width), int(height), 3, pixels, int(width * 3)) != 0;
  int len = 0;
  unsigned char *encoded = stbi_write_png_to_mem(pixels, int(width * 4), int(width), int(height), 4, &len);
  if (!encoded) return false;
  png.insert(png.end(), encoded, encoded + len);
  STBIW_FREE(encoded);
  return true;
}

// The strip encoding, appended to png; falls back to one core when a strip
// cannot be joined.
bool encodeInStrips(const uint8_t *pixels, uint32_t width, uint32_t height, int n, WorkerPool &pool,
                    std::vector<uint8_t> &png) {
  const size_t rowBytes = size_t(width) * size_t(n);
  // A few strips per thread keep the threads busy when one is slowed down;
  // each strip's first rows compress a little worse, so not too many.
  const uint32_t wanted = std::max(1u, pool.concurrency() * 2);
  const uint32_t rowsPerStrip = std::max(16u, (height + wanted - 1) / wanted);
  const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<EncodedStrip> parts(strips);
  pool.forEach(strips, [&](size_t i) {
    EncodedStrip &part = parts[i];
    const uint32_t y0 = uint32_t(i) * rowsPerStrip, y1 = std::min(height, y0 + rowsPerStrip);
    std::vector<uint8_t> filtered(size_t(y1 - y0) * (rowBytes + 1));
    std::vector<signed char> line(rowBytes);
    filterRows(pixels, int(width), int(height), n, int(y0), int(y1), filtered.data(), line.data());
    part.rawSize = filtered.size();
    part.adler = libdeflate_adler32(1, filtered.data(), filtered.size());
    libdeflate_compressor *c = compressorFor(kPngDeflateLevel);
    if (!c) return;
    const size_t prefix = i == 0 ? 2 : 0;
    part.data.resize(prefix + libdeflate_deflate_compress_bound(c, filtered.size()));
    const size_t len = libdeflate_deflate_compress(c, filtered.data(), filtered.size(), part.data.data() + prefix,
                                                   part.data.size() - prefix);
    if (len == 0) return;
    part.data.resize(prefix + len);
    if (i + 1 < strips) {
      std::vector<uint8_t> stream(part.data.begin() + ptrdiff_t(prefix), part.data.end());
      if (!makeDeflateJoinable(stream)) return;
      part.data.resize(prefix);
      part.data.insert(part.data.end(), stream.begin(), stream.end());
    }
    if (i == 0) {
      part.data[0] = 0x78;  // deflate, 32K window, fastest level
      part.data[1] = 0x01;
    }
    part.crc = libdeflate_crc32(libdeflate_crc32(0, "IDAT", 4), part.data.data(), part.data.size());
    part.ok = true;
  });

  uint32_t adler = 1;
  size_t total = 8 + 25 + 12;
  for (const EncodedStrip &part : parts) {
    if (!part.ok || part.data.size() > size_t(INT_MAX) - 16) return encodeOnOneCore(pixels, width, height, n, png);
    adler = adler32Combine(adler, part.adler, part.rawSize);
    total += part.data.size() + 12;
  }
  png.reserve(png.size() + total + 4);
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  png.insert(png.end(), kSignature, kSignature + 8);
  const size_t ihdr = png.size();
  put32(png, 13);
  png.insert(png.end(), {'I', 'H', 'D', 'R'});
  put32(png, width);
  put32(png, height);
  png.insert(png.end(), {8, uint8_t(n == 4 ? 6 : 2), 0, 0, 0});
  put32(png, libdeflate_crc32(0, png.data() + ihdr + 4, 17));
  for (size_t i = 0; i < parts.size(); i++) {
    const EncodedStrip &part = parts[i];
    const bool last = i + 1 == parts.size();
    put32(png, uint32_t(part.data.size() + (last ? 4 : 0)));
    png.insert(png.end(), {'I', 'D', 'A', 'T'});
    png.insert(png.end(), part.data.begin(), part.data.end());
    uint32_t crc = part.crc;
    if (last) {
      const uint8_t check[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
      png.insert(png.end(), check, check + 4);
      crc = libdeflate_crc32(crc, check, 4);
    }
    put32(png, crc);
  }
  put32(png, 0);
  png.insert(png.end(), {'I', 'E', 'N', 'D'});
  put32(png, libdeflate_crc32(0, "IEND", 4));
  return true;
}

bool encode(const uint8_t *pixels, uint32_t width, uint32_t height, int n, WorkerPool *pool,
            std::vector<uint8_t> &png) {
  if (pool && uint64_t(width) * height >= kParallelPngMinPixels && height >= 32)
    return encodeInStrips(pixels, width, height, n, *pool, png);
  return encodeOnOneCore(pixels, width, height, n, png);
}

}  // namespace

bool encodePNGToMemoryAtLevel(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                              int deflateLevel, std::vector<uint8_t> &png) {
  png.clear();
  if (!fitsEncoder(width, height, 4)) return false;
  if (rgba.size() < size_t(width) * height * 4) return false;
  t_deflateLevel = deflateLevel;
  const bool ok = encodeOnOneCore(rgba.data(), width, height, 4, png);
  t_deflateLevel = kPngDeflateLevel;
  if (!ok) png.clear();
  return ok;
}

bool encodePNGOnOneCore(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                        std::vector<uint8_t> &png) {
  return encodePNGToMemoryAtLevel(rgba, width, height, kPngDeflateLevel, png);
}

bool encodePNGInStrips(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height, WorkerPool &pool,
                       std::vector<uint8_t> &png) {
  png.clear();
  if (!fitsEncoder(width, height, 4)) return false;
  if (rgba.size() < size_t(width) * height * 4) return false;
  const bool ok = encodeInStrips(rgba.data(), width, height, 4, pool, png);
  if (!ok) png.clear();
  return ok;
}

bool encodePNGToMemory(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                       std::vector<uint8_t> &png) {
  png.clear();
  if (!fitsEncoder(width, height, 4)) return false;
  if (rgba.size() < size_t(width) * height * 4) return false;
  const bool large = uint64_t(width) * height >= kParallelPngMinPixels;
  const bool ok = encode(rgba.data(), width, height, 4, large ? &imagingWorkers() : nullptr, png);
  if (!ok) png.clear();
  return ok;
}

bool encodeRGBToPNG(const uint8_t *rgb, size_t size, uint32_t width, uint32_t height, std::vector<uint8_t> &png) {
  if (!fitsEncoder(width, height, 3)) return false;
  if (size < size_t(width) * height * 3) return false;
  const bool large = uint64_t(width) * height >= kParallelPngMinPixels;
  return encode(rgb, width, height, 3, large ? &imagingWorkers() : nullptr, png);
}

void applyChannelExtractToRGBA(std::vector<uint8_t> &rgba, int channel) {
  if (channel < 0 || channel > 3) return;
  uint8_t *p = rgba.data();
  const size_t pixels = rgba.size() / 4;
  for (size_t i = 0; i < pixels; i++, p += 4) {
    uint8_t v = p[channel];
    p[0] = v;
    p[1] = v;
    p[2] = v;
    p[3] = 255;
  }
}

DisplayChannelMask displayChannelMask(int c, bool isDepth) {
  DisplayChannelMask m;
  if (isDepth) {
    m.red = c != 1;
    m.green = c == 1;
    return m;
  }
  m.red = c <= 0;
  m.green = c == 1 || c < 0;
  m.blue = c == 2 || c < 0;
  m.alpha = c == 3;
  return m;
}

bool convertReadbackToRGBA(const uint8_t *bytes, size_t n, uint32_t width, uint32_t height,
                           bool isDepth, int channel, bool keepAlpha, std::vector<uint8_t> &rgba) {
  const uint64_t p = uint64_t(width) * height;
  if (uint64_t(n) < 3 * p) return false;
  const bool named = channel >= 0 && channel <= 3;
  if (uint64_t(n) >= 4 * p) {
    if (isDepth || named || keepAlpha) {
      rgba.assign(bytes, bytes + size_t(p) * 4);
      if (isDepth)
        applyChannelExtractToRGBA(rgba, channel < 0 ? 0 : channel);
      else if (named)
        applyChannelExtractToRGBA(rgba, channel);
    } else {
      // Copied with the alpha set in one pass: the previews run to 64 MB.
      rgba.resize(size_t(p) * 4);
      uint8_t *dst = rgba.data();
      constexpr uint32_t kAlpha = std::endian::native == std::endian::little ? 0xFF000000u : 0xFFu;
      for (uint64_t i = 0; i < p; i++) {
        uint32_t px;
        std::memcpy(&px, bytes + i * 4, 4);
        px |= kAlpha;
        std::memcpy(dst + i * 4, &px, 4);
      }
    }
    return true;
  }
  rgba.assign(size_t(p) * 4, 255);
  uint8_t *dst = rgba.data();
  for (uint64_t i = 0; i < p; i++, dst += 4, bytes += 3) {
    dst[0] = bytes[0];
    dst[1] = bytes[1];
    dst[2] = bytes[2];
  }
  if (channel < 0) {
    if (isDepth) applyChannelExtractToRGBA(rgba, 0);
  } else if (channel == 3) {
    applyChannelExtractToRGBA(rgba, 0);
  } else if (channel <= 2) {
    applyChannelExtractToRGBA(rgba, channel);
  }
  return true;
}
