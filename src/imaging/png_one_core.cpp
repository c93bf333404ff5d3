// The one-core PNG encoder: stb_image_write's PNG writer (its row filters and
// container) with the build's deflate engine (deflate.h) behind stb's
// compressor hook. stb's own compressor is slow and compresses poorly; the
// pixels are the same, only the bytes of the deflate stream differ. The CRC of
// the container comes from the engine too (same values, faster). This file is
// compiled at -O3 (see src/CMakeLists.txt): stb's row filters and their per-row
// estimate are loops the compiler vectorises only there, and they are most of
// the encoding time. The strips filter their rows with the same code
// (filterPngRows).
#include <climits>
#include <cstdlib>
#include <cstring>

#include "imaging/png_parts.h"

namespace {

thread_local int t_deflateLevel = kPngDeflateLevel;

// stb's compressor hook: a zlib stream in a malloc'd buffer, or null. stb hands
// its own level (8) as quality; this engine uses t_deflateLevel instead.
unsigned char *zlibCompressWithEngine(unsigned char *data, int dataLen, int *outLen, int) {
  const LentCompressor lent(t_deflateLevel);
  DeflateCompressor *c = lent.get();
  if (!c || dataLen < 0) return nullptr;
  size_t bound = deflateZlibBound(c, size_t(dataLen));
  // stb adds its container to the stream in int arithmetic.
  if (bound > size_t(INT_MAX) - 64) return nullptr;
  auto *out = static_cast<unsigned char *>(std::malloc(bound));
  if (!out) return nullptr;
  size_t n = deflateZlib(c, data, size_t(dataLen), out, bound);
  if (n == 0) {
    std::free(out);
    return nullptr;
  }
  *outLen = int(n);
  return out;
}

unsigned int crc32WithEngine(unsigned char *buffer, int len) {
  return crc32Of(0, buffer, len > 0 ? size_t(len) : 0);
}

}  // namespace

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STBIW_ZLIB_COMPRESS zlibCompressWithEngine
#define STBIW_CRC32 crc32WithEngine
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

void stbiWriteToVector(void *context, void *data, int size) {
  auto *dst = static_cast<std::vector<uint8_t> *>(context);
  const auto *bytes = static_cast<const uint8_t *>(data);
  if (size > 0) dst->insert(dst->end(), bytes, bytes + size);
}

}  // namespace

void filterPngRows(const uint8_t *pixels, int width, int height, int n, int y0, int y1, uint8_t *out,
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
