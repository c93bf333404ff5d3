// The one-core PNG encoder: stb_image_write's PNG as stb writes it (its row
// filters, its choice of filter per row, its container), with the build's
// deflate engine (deflate.h) in place of stb's own compressor, which is slow
// and compresses poorly: the pixels are the same, only the bytes of the
// deflate stream differ. stb chooses a row's filter by filtering the row five
// times and summing each result; filterPngRows makes the same choice from the
// five sums taken in one pass over the row, then filters it once with stb's
// code, so its rows are stb's byte for byte. This file is compiled at -O3 (see
// src/CMakeLists.txt): the filters and the sums are loops the compiler
// vectorises only there, and they are most of the encoding time. The strips
// filter their rows with the same code.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/image_encoding_detail.h"
#include "imaging/png_parts.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// A filtered byte's share of stb's estimate: its absolute value as a signed byte.
inline int estimateOf(int filtered) { return std::abs(int(static_cast<signed char>(filtered))); }

// stb's Paeth predictor, written without branches so that the loop vectorises.
inline int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int bOrC = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : bOrC;
}

// The filter stb's PNG writer chooses for row j: the one of the five whose
// filtered bytes have the smallest sum of absolute values, the first of equal
// ones. stb filters the first row with "up" as none, "average" without the row
// above and Paeth as "sub".
int chooseFilter(const uint8_t *z, int rowBytes, int n, bool first) {
  int e0 = 0, e1 = 0, e2 = 0, e3 = 0, e4 = 0;
  if (first) {
    for (int i = 0; i < n; ++i) {
      e0 += estimateOf(z[i]);
      e3 += estimateOf(z[i]);
    }
    e1 = e0;
    for (int i = n; i < rowBytes; ++i) {
      e0 += estimateOf(z[i]);
      e1 += estimateOf(z[i] - z[i - n]);
      e3 += estimateOf(z[i] - (z[i - n] >> 1));
    }
    e2 = e0;
    e4 = e1;
  } else {
    const uint8_t *u = z - rowBytes;
    for (int i = 0; i < n; ++i) {
      e0 += estimateOf(z[i]);
      e2 += estimateOf(z[i] - u[i]);
      e3 += estimateOf(z[i] - (u[i] >> 1));
    }
    e1 = e0;
    e4 = e2;
    for (int i = n; i < rowBytes; ++i) {
      const int x = z[i], a = z[i - n], b = u[i], c = u[i - n];
      e0 += estimateOf(x);
      e1 += estimateOf(x - a);
      e2 += estimateOf(x - b);
      e3 += estimateOf(x - ((a + b) >> 1));
      e4 += estimateOf(x - paeth(a, b, c));
    }
  }
  const int estimates[5] = {e0, e1, e2, e3, e4};
  int best = 0;
  for (int f = 1; f < 5; f++)
    if (estimates[f] < estimates[best]) best = f;
  return best;
}

}  // namespace

void filterPngRows(const uint8_t *pixels, int width, int height, int n, int y0, int y1, uint8_t *out,
                   signed char *line) {
  auto *px = const_cast<unsigned char *>(pixels);
  const int rowBytes = width * n;
  for (int j = y0; j < y1; ++j, out += rowBytes + 1) {
    const int best = chooseFilter(pixels + size_t(rowBytes) * size_t(j), rowBytes, n, j == 0);
    stbiw__encode_png_line(px, rowBytes, width, height, j, n, best, line);
    out[0] = uint8_t(best);
    std::memcpy(out + 1, line, size_t(rowBytes));
  }
}

namespace {

// stb's container: the signature, the header, one IDAT chunk holding the zlib
// stream of every filtered row, the end. Fails where stb would, when a buffer
// cannot be had or a size leaves stb's int range.
bool encodeOnOneCore(const uint8_t *pixels, uint32_t width, uint32_t height, int n, int level,
                     std::vector<uint8_t> &png) {
  const size_t rowBytes = size_t(width) * size_t(n);
  const size_t rawSize = (rowBytes + 1) * height;
  std::unique_ptr<uint8_t[]> filtered(new (std::nothrow) uint8_t[rawSize]);
  std::unique_ptr<signed char[]> line(new (std::nothrow) signed char[rowBytes]);
  if (!filtered || !line) return false;
  filterPngRows(pixels, int(width), int(height), n, 0, int(height), filtered.get(), line.get());
  const LentCompressor lent(level == kPngDeflateLevelFromRows ? pngDeflateLevelFor(filtered.get(), rawSize) : level);
  DeflateCompressor *c = lent.get();
  if (!c) return false;
  const size_t bound = deflateZlibBound(c, rawSize);
  if (bound > size_t(INT_MAX) - 64) return false;
  std::unique_ptr<uint8_t[]> zlib(new (std::nothrow) uint8_t[bound]);
  if (!zlib) return false;
  const size_t zlibSize = deflateZlib(c, filtered.get(), rawSize, zlib.get(), bound);
  if (zlibSize == 0) return false;
  filtered.reset();
  const size_t start = png.size();
  png.resize(start + kPngHeadSize + kIdatChunkSize + zlibSize + kPngEndSize);
  uint8_t *out = png.data() + start;
  writePngHead(out, width, height, n);
  writeIdatChunk(zlib.get(), zlibSize, out + kPngHeadSize);
  writePngEnd(out + kPngHeadSize + kIdatChunkSize + zlibSize);
  return true;
}

}  // namespace

bool encodeOnOneCore(const RowSource &source, uint32_t width, uint32_t height, int n, std::vector<uint8_t> &png) {
  if (source.pixels) return encodeOnOneCore(source.pixels, width, height, n, kPngDeflateLevelFromRows, png);
  std::vector<uint8_t> whole;
  source.makeBand(0, height, whole);
  if (whole.size() < size_t(width) * height * size_t(n)) return false;
  return encodeOnOneCore(whole.data(), width, height, n, kPngDeflateLevelFromRows, png);
}

bool encodePNGToMemoryAtLevel(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                              int deflateLevel, std::vector<uint8_t> &png) {
  png.clear();
  if (!fitsEncoder(width, height, 4)) return false;
  if (rgba.size() < size_t(width) * height * 4) return false;
  const bool ok = encodeOnOneCore(rgba.data(), width, height, 4, deflateLevel, png);
  if (!ok) png.clear();
  return ok;
}

bool encodePNGOnOneCore(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                        std::vector<uint8_t> &png) {
  return encodePNGToMemoryAtLevel(rgba, width, height, kPngDeflateLevelFromRows, png);
}
