// The strip encoder: a large image is encoded in horizontal strips on a worker
// pool. Each strip is filtered exactly as stb filters it and compressed as raw
// deflate of its own; the strips are joined into one zlib stream
// (deflate_join.h), one IDAT chunk each. Only the deflate bytes differ from the
// one-core encoding: each strip starts without the previous rows' history.
// Also the pieces of a strip that the streamed encoder (png_stream.cpp) shares.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

#include "imaging/deflate_join.h"
#include "imaging/image_encoding_detail.h"
#include "imaging/png_parts.h"
#include "imaging/worker_pool.h"

namespace {

void encodeStrip(const RowSource &source, uint32_t width, uint32_t height, int n, uint32_t y0, uint32_t y1, bool last,
                 EncodedStrip &part) {
  const size_t rowBytes = size_t(width) * size_t(n);
  const uint64_t rawSize = uint64_t(y1 - y0) * (rowBytes + 1);
  // Left uninitialised: every byte is written before it is read.
  auto filtered = std::make_unique_for_overwrite<uint8_t[]>(size_t(rawSize));
  auto line = std::make_unique_for_overwrite<signed char[]>(rowBytes);
  std::vector<uint8_t> band;
  const LentCompressor lent(kPngDeflateLevel);
  DeflateCompressor *c = lent.get();
  if (!c) return;
  part.room = stripRoom(c, rawSize);
  part.data = std::make_unique_for_overwrite<uint8_t[]>(part.room);
  part.ok = filterAndCompress(source, width, height, n, y0, y1, last, {filtered.get(), line.get(), &band, c, false},
                              part);
}

}  // namespace

uint32_t stripRows(uint32_t height, unsigned concurrency) {
  // Many short strips per thread keep the threads busy when one is slowed
  // down, and keep a streamed reply's writer, which encodes strips while it
  // waits, from falling far behind the others (what it still has to write once
  // the last strip is done is the reply's tail). Each strip's first rows
  // compress a little worse: sixteen a thread cost about 0.3% in size.
  const uint32_t wanted = std::max(1u, concurrency * 16);
  return std::max(16u, (height + wanted - 1) / wanted);
}

bool filterAndCompress(const RowSource &source, uint32_t width, uint32_t height, int n, uint32_t y0, uint32_t y1,
                       bool last, const StripBuffers &b, EncodedStrip &part) {
  const size_t rowBytes = size_t(width) * size_t(n);
  part.rawSize = uint64_t(y1 - y0) * (rowBytes + 1);
  if (source.pixels) {
    filterPngRows(source.pixels, int(width), int(height), n, int(y0), int(y1), b.filtered, b.line);
  } else {
    // The band starts a row early: the filters look at the row above. The
    // image's first row stays row 0, which stb filters as the first.
    const uint32_t from = y0 == 0 ? 0 : y0 - 1;
    std::vector<uint8_t> &band = *b.band;
    source.makeBand(from, y1, band);
    const size_t needed = size_t(y1 - from) * rowBytes;
    if (band.size() < needed) {
      if (!b.padShortBand) return false;
      band.resize(needed);
    }
    filterPngRows(band.data(), int(width), int(y1 - from), n, int(y0 - from), int(y1 - from), b.filtered, b.line);
  }
  part.adler = adler32Of(1, b.filtered, size_t(part.rawSize));
  // b.compressor is of kPngDeflateLevel; a strip of smooth rows borrows one of its own level.
  DeflateCompressor *c = b.compressor;
  std::optional<LentCompressor> smooth;
  if (const int level = pngDeflateLevelFor(b.filtered, size_t(part.rawSize)); level != kPngDeflateLevel) {
    smooth.emplace(level);
    if (smooth->get() && deflateRawBound(smooth->get(), size_t(part.rawSize)) + kDeflateJoinSlack <= part.room)
      c = smooth->get();
  }
  part.size = deflateRaw(c, b.filtered, size_t(part.rawSize), part.data.get(), part.room - kDeflateJoinSlack);
  if (part.size == 0) return false;
  return last || makeDeflateJoinable(part.data.get(), part.size);
}

size_t stripRoom(DeflateCompressor *c, uint64_t rawSize) {
  return std::max(deflateRawBound(c, size_t(rawSize)) + kDeflateJoinSlack, storedDeflateSize(size_t(rawSize)));
}

bool encodeInStrips(const RowSource &source, uint32_t width, uint32_t height, int n, WorkerPool &pool,
                    std::vector<uint8_t> &png) {
  const uint32_t rowsPerStrip = stripRows(height, pool.concurrency());
  const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<EncodedStrip> parts(strips);
  pool.forEach(strips, [&](size_t i) {
    const uint32_t y0 = uint32_t(i) * rowsPerStrip, y1 = std::min(height, y0 + rowsPerStrip);
    encodeStrip(source, width, height, n, y0, y1, i + 1 == strips, parts[i]);
  });

  // Where each strip's chunk goes: its length, type, (zlib header,) data, (Adler-32,) CRC.
  uint32_t adler = 1;
  std::vector<size_t> at(strips);
  size_t total = kPngHeadSize;
  for (uint32_t i = 0; i < strips; i++) {
    const EncodedStrip &part = parts[i];
    const size_t extra = (i == 0 ? 2 : 0) + (i + 1 == strips ? 4 : 0);
    if (!part.ok || part.size > size_t(INT_MAX) - 16) return encodeOnOneCore(source, width, height, n, png);
    adler = adler32Combine(adler, part.adler, part.rawSize);
    at[i] = total;
    total += 12 + extra + part.size;
  }
  const size_t start = png.size();
  png.resize(start + total + kPngEndSize);
  uint8_t *out = png.data() + start;
  writePngHead(out, width, height, n);
  // The chunks are written in parallel too: a 4096x4096 image has 25 MB of them.
  pool.forEach(strips, [&](size_t i) {
    const EncodedStrip &part = parts[i];
    const bool first = i == 0, last = i + 1 == strips;
    uint8_t *chunk = out + at[i];
    const size_t head = writeIdatHead(part.size, first, last, chunk);
    std::memcpy(chunk + head, part.data.get(), part.size);
    writeIdatTail(idatCrcUpToTail(part.data.get(), part.size, first), last, adler, chunk + head + part.size);
  });
  writePngEnd(out + total);
  return true;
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
