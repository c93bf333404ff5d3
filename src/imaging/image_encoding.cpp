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
#include <functional>
#include <memory>

#include "core/convert.h"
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

// One strip's share of the IDAT data: its deflate bytes, the CRC of its chunk
// (the zlib header before the first strip's bytes) and the Adler-32 of its
// filtered rows.
struct EncodedStrip {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  uint32_t crc = 0;
  uint32_t adler = 1;
  uint64_t rawSize = 0;
  bool ok = false;
};

constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32K window, fastest level

void put32(uint8_t *out, uint32_t v) {
  out[0] = uint8_t(v >> 24);
  out[1] = uint8_t(v >> 16);
  out[2] = uint8_t(v >> 8);
  out[3] = uint8_t(v);
}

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

// Where the rows of a strip come from: the image itself, or rows y0 to y1 of
// it made into band (RGBA or RGB as encoded) on the strip's thread.
struct RowSource {
  const uint8_t *pixels = nullptr;
  std::function<void(uint32_t y0, uint32_t y1, std::vector<uint8_t> &band)> makeBand;
};

void encodeStrip(const RowSource &source, uint32_t width, uint32_t height, int n, uint32_t y0, uint32_t y1, bool last,
                 EncodedStrip &part) {
  const size_t rowBytes = size_t(width) * size_t(n);
  part.rawSize = uint64_t(y1 - y0) * (rowBytes + 1);
  // Left uninitialised: every byte is written before it is read.
  auto filtered = std::make_unique_for_overwrite<uint8_t[]>(size_t(part.rawSize));
  auto line = std::make_unique_for_overwrite<signed char[]>(rowBytes);
  if (source.pixels) {
    filterRows(source.pixels, int(width), int(height), n, int(y0), int(y1), filtered.get(), line.get());
  } else {
    // The band starts a row early: the filters look at the row above. The
    // image's first row stays row 0, which stb filters as the first.
    const uint32_t from = y0 == 0 ? 0 : y0 - 1;
    std::vector<uint8_t> band;
    source.makeBand(from, y1, band);
    if (band.size() < size_t(y1 - from) * rowBytes) return;
    filterRows(band.data(), int(width), int(y1 - from), n, int(y0 - from), int(y1 - from), filtered.get(),
               line.get());
  }
  part.adler = libdeflate_adler32(1, filtered.get(), size_t(part.rawSize));
  libdeflate_compressor *c = compressorFor(kPngDeflateLevel);
  if (!c) return;
  const size_t room = libdeflate_deflate_compress_bound(c, size_t(part.rawSize)) + kDeflateJoinSlack;
  part.data = std::make_unique_for_overwrite<uint8_t[]>(room);
  part.size = libdeflate_deflate_compress(c, filtered.get(), size_t(part.rawSize), part.data.get(),
                                          room - kDeflateJoinSlack);
  if (part.size == 0) return;
  if (!last && !makeDeflateJoinable(part.data.get(), part.size)) return;
  part.ok = true;
}

// On one core from a row source.
bool encodeOnOneCore(const RowSource &source, uint32_t width, uint32_t height, int n, std::vector<uint8_t> &png) {
  if (source.pixels) return encodeOnOneCore(source.pixels, width, height, n, png);
  std::vector<uint8_t> whole;
  source.makeBand(0, height, whole);
  if (whole.size() < size_t(width) * height * size_t(n)) return false;
  return encodeOnOneCore(whole.data(), width, height, n, png);
}

// The strip encoding, appended to png; falls back to one core when a strip
// cannot be joined.
bool encodeInStrips(const RowSource &source, uint32_t width, uint32_t height, int n, WorkerPool &pool,
                    std::vector<uint8_t> &png) {
  // A few strips per thread keep the threads busy when one is slowed down;
  // each strip's first rows compress a little worse, so not too many.
  const uint32_t wanted = std::max(1u, pool.concurrency() * 4);
  const uint32_t rowsPerStrip = std::max(16u, (height + wanted - 1) / wanted);
  const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<EncodedStrip> parts(strips);
  pool.forEach(strips, [&](size_t i) {
    const uint32_t y0 = uint32_t(i) * rowsPerStrip, y1 = std::min(height, y0 + rowsPerStrip);
    encodeStrip(source, width, height, n, y0, y1, i + 1 == strips, parts[i]);
  });

  // Where each strip's chunk goes: its length, type, (zlib header,) data, (Adler-32,) CRC.
  uint32_t adler = 1;
  std::vector<size_t> at(strips);
  size_t total = 8 + 25;
  for (uint32_t i = 0; i < strips; i++) {
    const EncodedStrip &part = parts[i];
    const size_t extra = (i == 0 ? 2 : 0) + (i + 1 == strips ? 4 : 0);
    if (!part.ok || part.size > size_t(INT_MAX) - 16) return encodeOnOneCore(source, width, height, n, png);
    adler = adler32Combine(adler, part.adler, part.rawSize);
    at[i] = total;
    total += 12 + extra + part.size;
  }
  const size_t start = png.size();
  png.resize(start + total + 12);
  uint8_t *out = png.data() + start;
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::memcpy(out, kSignature, 8);
  put32(out + 8, 13);
  std::memcpy(out + 12, "IHDR", 4);
  put32(out + 16, width);
  put32(out + 20, height);
  const uint8_t format[5] = {8, uint8_t(n == 4 ? 6 : 2), 0, 0, 0};
  std::memcpy(out + 24, format, 5);
  put32(out + 29, libdeflate_crc32(0, out + 12, 17));
  // The chunks are written in parallel too: a 4096x4096 image has 25 MB of them.
  pool.forEach(strips, [&](size_t i) {
    const EncodedStrip &part = parts[i];
    const bool first = i == 0, last = i + 1 == strips;
    uint8_t *chunk = out + at[i];
    const size_t length = (first ? 2 : 0) + part.size + (last ? 4 : 0);
    put32(chunk, uint32_t(length));
    std::memcpy(chunk + 4, "IDAT", 4);
    uint8_t *data = chunk + 8;
    if (first) {
      std::memcpy(data, kZlibHeader, 2);
      data += 2;
    }
    std::memcpy(data, part.data.get(), part.size);
    if (last) put32(data + part.size, adler);
    put32(chunk + 8 + length, libdeflate_crc32(0, chunk + 4, 4 + length));
  });
  uint8_t *end = out + total;
  put32(end, 0);
  std::memcpy(end + 4, "IEND", 4);
  put32(end + 8, libdeflate_crc32(0, "IEND", 4));
  return true;
}

bool encode(const RowSource &source, uint32_t width, uint32_t height, int n, WorkerPool *pool,
            std::vector<uint8_t> &png) {
  if (pool && uint64_t(width) * height >= kParallelPngMinPixels && height >= 32)
    return encodeInStrips(source, width, height, n, *pool, png);
  return encodeOnOneCore(source, width, height, n, png);
}

bool encode(const uint8_t *pixels, uint32_t width, uint32_t height, int n, WorkerPool *pool,
            std::vector<uint8_t> &png) {
  return encode(RowSource{pixels, {}}, width, height, n, pool, png);
}

bool isLarge(uint32_t width, uint32_t height) { return uint64_t(width) * height >= kParallelPngMinPixels; }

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
  const bool ok = encodeInStrips(RowSource{rgba.data(), {}}, width, height, 4, pool, png);
  if (!ok) png.clear();
  return ok;
}

bool encodePNGToMemory(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                       std::vector<uint8_t> &png) {
  png.clear();
  if (!fitsEncoder(width, height, 4)) return false;
  if (rgba.size() < size_t(width) * height * 4) return false;
  const bool ok = encode(rgba.data(), width, height, 4, isLarge(width, height) ? &imagingWorkers() : nullptr, png);
  if (!ok) png.clear();
  return ok;
}

bool encodeRGBToPNG(const uint8_t *rgb, size_t size, uint32_t width, uint32_t height, std::vector<uint8_t> &png) {
  if (!fitsEncoder(width, height, 3)) return false;
  if (size < size_t(width) * height * 3) return false;
  return encode(rgb, width, height, 3, isLarge(width, height) ? &imagingWorkers() : nullptr, png);
}

bool encodePNGFromBands(uint32_t width, uint32_t height,
                        const std::function<void(uint32_t y0, uint32_t y1, std::vector<uint8_t> &band)> &makeBand,
                        std::vector<uint8_t> &png) {
  png.clear();
  if (!fitsEncoder(width, height, 4)) return false;
  const bool ok = encode(RowSource{nullptr, makeBand}, width, height, 4,
                         isLarge(width, height) ? &imagingWorkers() : nullptr, png);
  if (!ok) png.clear();
  return ok;
}

bool convertReadbackRowsToRGBA(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, uint32_t y0,
                               uint32_t y1, bool isDepth, int channel, bool keepAlpha, std::vector<uint8_t> &rgba) {
  const uint64_t pixels = uint64_t(width) * height;
  if (uint64_t(size) < 3 * pixels || y0 > y1 || y1 > height) return false;
  // The layout is the whole readback's: RGBA when it holds 4 bytes a pixel.
  const size_t rowBytes = size_t(width) * (uint64_t(size) >= 4 * pixels ? 4 : 3);
  return convertReadbackToRGBA(bytes + y0 * rowBytes, (y1 - y0) * rowBytes, width, y1 - y0, isDepth, channel,
                               keepAlpha, rgba);
}

bool encodeReadbackToPNG(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, bool isDepth,
                         int channel, bool keepAlpha, std::vector<uint8_t> &png) {
  png.clear();
  if (uint64_t(size) < 3 * uint64_t(width) * height) return false;
  return encodePNGFromBands(width, height, [&](uint32_t y0, uint32_t y1, std::vector<uint8_t> &band) {
    convertReadbackRowsToRGBA(bytes, size, width, height, y0, y1, isDepth, channel, keepAlpha, band);
  }, png);
}

void appendPNGBase64(const std::vector<uint8_t> &png, std::string &out) {
  constexpr size_t kPiece = 3 << 18;  // 768 KiB of bytes, 1 MiB of text
  if (png.size() < 2 * kPiece) return base64Append(png.data(), png.size(), out);
  const size_t at = out.size(), length = (png.size() + 2) / 3 * 4;
  auto write = [&](char *text) {
    imagingWorkers().forEach((png.size() + kPiece - 1) / kPiece, [&](size_t i) {
      const size_t from = i * kPiece;
      base64Into(png.data() + from, std::min(kPiece, png.size() - from), text + from / 3 * 4);
    });
  };
#if defined(__cpp_lib_string_resize_and_overwrite)
  out.resize_and_overwrite(at + length, [&](char *dst, size_t) {
    write(dst + at);
    return at + length;
  });
#else
  out.resize(at + length);
  write(out.data() + at);
#endif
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
  constexpr uint32_t kAlpha = std::endian::native == std::endian::little ? 0xFF000000u : 0xFFu;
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
      for (uint64_t i = 0; i < p; i++) {
        uint32_t px;
        std::memcpy(&px, bytes + i * 4, 4);
        px |= kAlpha;
        std::memcpy(dst + i * 4, &px, 4);
      }
    }
    return true;
  }
  rgba.resize(size_t(p) * 4);
  uint8_t *dst = rgba.data();
  // Four bytes read a pixel but the last, whose fourth may lie past the readback.
  for (uint64_t i = 0; i + 1 < p; i++, dst += 4, bytes += 3) {
    uint32_t px;
    std::memcpy(&px, bytes, 4);
    px |= kAlpha;
    std::memcpy(dst, &px, 4);
  }
  if (p > 0) {
    std::memcpy(dst, bytes, 3);
    dst[3] = 255;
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
