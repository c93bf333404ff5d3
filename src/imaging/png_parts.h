// What the PNG encoder's files share, and nothing outside them includes but the
// PNG benchmark (for the row filter step alone): the row filter of the one-core
// encoder (png_one_core.cpp), the compressors they borrow
// (compressor_shelf.cpp), the PNG container they all write (png_container.h),
// and the pieces of a strip that the strip encoder (png_strips.cpp) and the
// streamed one (png_stream.cpp) both put together. It stands on the rooms'
// header, image_encoding.h; the files that define what the tests' door
// (image_encoding_detail.h) declares include that door themselves.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/deflate.h"
#include "imaging/image_encoding.h"
#include "imaging/png_container.h"

class WorkerPool;

// stb computes every size in int: width x channels, the filtered image (a filter
// byte per row) and its per-row filter estimate (at most 128 a byte). Sizes are
// checked in 64 bits before it runs.
inline bool fitsEncoder(uint32_t width, uint32_t height, int channels) {
  if (width == 0 || height == 0) return false;
  uint64_t row = uint64_t(width) * uint64_t(channels);
  if (row > 0xFFFFFFu) return false;
  return (row + 1) * uint64_t(height) <= uint64_t(INT_MAX);
}

// A compressor of the shelf for one call; null when none could be made. The
// shelf keeps, by level, as many compressors as calls ever ran at once, for the
// process's life: not a thread_local cache, since with mingw-w64's emulated TLS
// a thread's thread_locals are freed before their destructors run, which then
// read freed memory.
class LentCompressor {
 public:
  explicit LentCompressor(int level);
  ~LentCompressor();
  LentCompressor(const LentCompressor &) = delete;
  LentCompressor &operator=(const LentCompressor &) = delete;
  DeflateCompressor *get() const { return m_compressor; }

 private:
  int m_level;
  DeflateCompressor *m_compressor;
};

// Rows y0 to y1 (exclusive) of an image of height rows as stb's PNG writer
// filters them: per row the filter with the smallest sum of absolute values,
// its type byte before the row. line holds width x n bytes.
void filterPngRows(const uint8_t *pixels, int width, int height, int n, int y0, int y1, uint8_t *out,
                   signed char *line);

// Where the rows of a strip come from: the image itself, or rows y0 to y1 of
// it made into band (RGBA or RGB as encoded) on the strip's thread.
struct RowSource {
  const uint8_t *pixels = nullptr;
  BandMaker makeBand;
};

// The one-core encoding (n = 4 RGBA or 3 RGB, rows of width x n bytes) from a
// row source, appended to png: stb's PNG writer with the engine behind it.
bool encodeOnOneCore(const RowSource &source, uint32_t width, uint32_t height, int n, std::vector<uint8_t> &png);

// The strip encoding on the pool, appended to png; falls back to one core when
// a strip cannot be joined.
bool encodeInStrips(const RowSource &source, uint32_t width, uint32_t height, int n, WorkerPool &pool,
                    std::vector<uint8_t> &png);

// One strip's share of the IDAT data: its deflate bytes (room of them made),
// the CRC of its chunk up to them (with the zlib header before the first
// strip's bytes) and the Adler-32 of its filtered rows.
struct EncodedStrip {
  std::unique_ptr<uint8_t[]> data;
  size_t room = 0;
  size_t size = 0;
  uint32_t crc = 0;
  uint32_t adler = 1;
  uint64_t rawSize = 0;
  bool ok = false;
};

// The rows of each strip but the last.
uint32_t stripRows(uint32_t height, unsigned concurrency);

// Room for a strip's deflate bytes, joinable or stored.
size_t stripRoom(DeflateCompressor *c, uint64_t rawSize);

// What a strip is encoded with: room for its filtered rows, a filter line, the
// band its rows are made into and the compressor.
struct StripBuffers {
  uint8_t *filtered;
  signed char *line;
  std::vector<uint8_t> *band;
  DeflateCompressor *compressor;
  bool padShortBand;  // a band made short gets zero rows rather than failing the strip
};

// Filters rows y0 to y1 into b.filtered and compresses them into part's room;
// false when the band came short or the deflate bytes could not be made or
// joined. The filtered rows and their Adler-32 are there whenever the band was.
bool filterAndCompress(const RowSource &source, uint32_t width, uint32_t height, int n, uint32_t y0, uint32_t y1,
                       bool last, const StripBuffers &b, EncodedStrip &part);
