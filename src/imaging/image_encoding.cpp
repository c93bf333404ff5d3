// PNG encoding: stb_image_write's PNG writer (its row filters and container)
// with libdeflate as the deflate engine behind stb's compressor hook. stb's own
// compressor is slow and compresses poorly; the pixels are the same, only the
// bytes of the deflate stream differ. The CRC of the container comes from
// libdeflate too (same values, faster). This file is compiled at -O3 (see
// CMakeLists.txt): stb's row filters and their per-row estimate are loops the
// compiler vectorises only there, and they are most of the encoding time.
#include "imaging/image_encoding.h"

#include <libdeflate.h>

#include <array>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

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
unsigned char *zlibCompressWithLibdeflate(unsigned char *data, int dataLen, int *outLen, int) {
  static thread_local CompressorCache cache;
  libdeflate_compressor *c = cache.get(t_deflateLevel);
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

bool encodePNGToMemoryAtLevel(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                              int deflateLevel, std::vector<uint8_t> &png) {
  png.clear();
  if (!fitsEncoder(width, height, 4)) return false;
  if (rgba.size() < size_t(width) * height * 4) return false;
  t_deflateLevel = deflateLevel;
  int len = 0;
  unsigned char *encoded =
      stbi_write_png_to_mem(rgba.data(), int(width * 4), int(width), int(height), 4, &len);
  t_deflateLevel = kPngDeflateLevel;
  if (!encoded) return false;
  png.assign(encoded, encoded + len);
  STBIW_FREE(encoded);
  return true;
}

bool encodePNGToMemory(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                       std::vector<uint8_t> &png) {
  return encodePNGToMemoryAtLevel(rgba, width, height, kPngDeflateLevel, png);
}

bool encodeRGBToPNG(const uint8_t *rgb, size_t size, uint32_t width, uint32_t height, std::vector<uint8_t> &png) {
  if (!fitsEncoder(width, height, 3)) return false;
  if (size < size_t(width) * height * 3) return false;
  return stbi_write_png_to_func(stbiWriteToVector, &png, int(width), int(height), 3, rgb,
                                int(width * 3)) != 0;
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
