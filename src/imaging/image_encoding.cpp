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
#include <atomic>
#include <bit>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>

#include "core/convert.h"
#include "imaging/image_encoding_strips.h"
#include "imaging/imaging_workers.h"
#include "imaging/worker_pool.h"

namespace {

thread_local int t_deflateLevel = kPngDeflateLevel;

// Compressors by level, each lent to one call at a time and kept for the
// process's life: as many per level as calls ever ran at once. Not a
// thread_local cache: with mingw-w64's emulated TLS a thread's thread_locals
// are freed before their destructors run, which then read freed memory.
class CompressorShelf {
 public:
  libdeflate_compressor *take(int level) {
    if (level < 0 || level >= int(m_free.size())) return nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      std::vector<libdeflate_compressor *> &free = m_free[size_t(level)];
      if (!free.empty()) {
        libdeflate_compressor *c = free.back();
        free.pop_back();
        return c;
      }
    }
    return libdeflate_alloc_compressor(level);
  }
  void give(int level, libdeflate_compressor *c) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
      m_free[size_t(level)].push_back(c);
    } catch (const std::bad_alloc &) {
      libdeflate_free_compressor(c);
    }
  }

 private:
  std::mutex m_mutex;
  std::array<std::vector<libdeflate_compressor *>, 13> m_free;
};

// Never destroyed: a thread may still encode while the process's statics end.
CompressorShelf &compressorShelf() {
  static CompressorShelf *shelf = new CompressorShelf;
  return *shelf;
}

// A compressor of the shelf for one call; null when none could be made.
class LentCompressor {
 public:
  explicit LentCompressor(int level) : m_level(level), m_compressor(compressorShelf().take(level)) {}
  ~LentCompressor() {
    if (m_compressor) compressorShelf().give(m_level, m_compressor);
  }
  LentCompressor(const LentCompressor &) = delete;
  LentCompressor &operator=(const LentCompressor &) = delete;
  libdeflate_compressor *get() const { return m_compressor; }

 private:
  int m_level;
  libdeflate_compressor *m_compressor;
};

// stb's compressor hook: a zlib stream in a malloc'd buffer, or null. stb hands
// its own level (8) as quality; this engine uses t_deflateLevel instead.
unsigned char *zlibCompressWithLibdeflate(unsigned char *data, int dataLen, int *outLen, int) {
  const LentCompressor lent(t_deflateLevel);
  libdeflate_compressor *c = lent.get();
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

constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32K window, fastest level

void put32(uint8_t *out, uint32_t v) {
  out[0] = uint8_t(v >> 24);
  out[1] = uint8_t(v >> 16);
  out[2] = uint8_t(v >> 8);
  out[3] = uint8_t(v);
}

constexpr size_t kPngHeadSize = 8 + 25;  // signature and IHDR
constexpr size_t kPngEndSize = 12;       // IEND

void writePngHead(uint8_t *out, uint32_t width, uint32_t height, int n) {
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::memcpy(out, kSignature, 8);
  put32(out + 8, 13);
  std::memcpy(out + 12, "IHDR", 4);
  put32(out + 16, width);
  put32(out + 20, height);
  const uint8_t format[5] = {8, uint8_t(n == 4 ? 6 : 2), 0, 0, 0};
  std::memcpy(out + 24, format, 5);
  put32(out + 29, libdeflate_crc32(0, out + 12, 17));
}

void writePngEnd(uint8_t *out) {
  put32(out, 0);
  std::memcpy(out + 4, "IEND", 4);
  put32(out + 8, libdeflate_crc32(0, "IEND", 4));
}

// A strip's IDAT chunk around its deflate bytes: what comes before them (length,
// type, the zlib header in the first) and after them (the Adler-32 of the whole
// in the last, the CRC). Each returns how many bytes it wrote.
size_t writeIdatHead(const EncodedStrip &part, bool first, bool last, uint8_t *out) {
  put32(out, uint32_t((first ? 2 : 0) + part.size + (last ? 4 : 0)));
  std::memcpy(out + 4, "IDAT", 4);
  if (!first) return 8;
  std::memcpy(out + 8, kZlibHeader, 2);
  return 10;
}

uint32_t idatCrcUpToTail(const EncodedStrip &part, bool first) {
  uint32_t crc = libdeflate_crc32(0, "IDAT", 4);
  if (first) crc = libdeflate_crc32(crc, kZlibHeader, 2);
  return libdeflate_crc32(crc, part.data.get(), part.size);
}

size_t writeIdatTail(uint32_t crcUpToTail, bool last, uint32_t adler, uint8_t *out) {
  if (!last) {
    put32(out, crcUpToTail);
    return 4;
  }
  put32(out, adler);
  put32(out + 4, libdeflate_crc32(crcUpToTail, out, 4));
  return 8;
}

// The rows of each strip but the last.
uint32_t stripRows(uint32_t height, unsigned concurrency) {
  // Many short strips per thread keep the threads busy when one is slowed
  // down, and keep a streamed reply's writer, which encodes strips while it
  // waits, from falling far behind the others (what it still has to write once
  // the last strip is done is the reply's tail). Each strip's first rows
  // compress a little worse: sixteen a thread cost about 0.3% in size.
  const uint32_t wanted = std::max(1u, concurrency * 16);
  return std::max(16u, (height + wanted - 1) / wanted);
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
  BandMaker makeBand;
};

// What a strip is encoded with: room for its filtered rows, a filter line, the
// band its rows are made into and the compressor.
struct StripBuffers {
  uint8_t *filtered;
  signed char *line;
  std::vector<uint8_t> *band;
  libdeflate_compressor *compressor;
  bool padShortBand;  // a band made short gets zero rows rather than failing the strip
};

// Filters rows y0 to y1 into b.filtered and compresses them into part's room;
// false when the band came short or the deflate bytes could not be made or
// joined. The filtered rows and their Adler-32 are there whenever the band was.
bool filterAndCompress(const RowSource &source, uint32_t width, uint32_t height, int n, uint32_t y0, uint32_t y1,
                       bool last, const StripBuffers &b, EncodedStrip &part) {
  const size_t rowBytes = size_t(width) * size_t(n);
  part.rawSize = uint64_t(y1 - y0) * (rowBytes + 1);
  if (source.pixels) {
    filterRows(source.pixels, int(width), int(height), n, int(y0), int(y1), b.filtered, b.line);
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
    filterRows(band.data(), int(width), int(y1 - from), n, int(y0 - from), int(y1 - from), b.filtered, b.line);
  }
  part.adler = libdeflate_adler32(1, b.filtered, size_t(part.rawSize));
  part.size = libdeflate_deflate_compress(b.compressor, b.filtered, size_t(part.rawSize), part.data.get(),
                                          part.room - kDeflateJoinSlack);
  if (part.size == 0) return false;
  return last || makeDeflateJoinable(part.data.get(), part.size);
}

// Room for a strip's deflate bytes, joinable or stored.
size_t stripRoom(libdeflate_compressor *c, uint64_t rawSize) {
  return std::max(libdeflate_deflate_compress_bound(c, size_t(rawSize)) + kDeflateJoinSlack,
                  storedDeflateSize(size_t(rawSize)));
}

void encodeStrip(const RowSource &source, uint32_t width, uint32_t height, int n, uint32_t y0, uint32_t y1, bool last,
                 EncodedStrip &part) {
  const size_t rowBytes = size_t(width) * size_t(n);
  const uint64_t rawSize = uint64_t(y1 - y0) * (rowBytes + 1);
  // Left uninitialised: every byte is written before it is read.
  auto filtered = std::make_unique_for_overwrite<uint8_t[]>(size_t(rawSize));
  auto line = std::make_unique_for_overwrite<signed char[]>(rowBytes);
  std::vector<uint8_t> band;
  const LentCompressor lent(kPngDeflateLevel);
  libdeflate_compressor *c = lent.get();
  if (!c) return;
  part.room = stripRoom(c, rawSize);
  part.data = std::make_unique_for_overwrite<uint8_t[]>(part.room);
  part.ok = filterAndCompress(source, width, height, n, y0, y1, last, {filtered.get(), line.get(), &band, c, false},
                              part);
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
    const size_t head = writeIdatHead(part, first, last, chunk);
    std::memcpy(chunk + head, part.data.get(), part.size);
    writeIdatTail(idatCrcUpToTail(part, first), last, adler, chunk + head + part.size);
  });
  writePngEnd(out + total);
  return true;
}

// Whether the image is large enough for the strips.
bool takesStrips(uint32_t width, uint32_t height) {
  return uint64_t(width) * height >= kParallelPngMinPixels && height >= 32;
}

bool encode(const RowSource &source, uint32_t width, uint32_t height, int n, WorkerPool *pool,
            std::vector<uint8_t> &png) {
  if (pool && takesStrips(width, height)) return encodeInStrips(source, width, height, n, *pool, png);
  return encodeOnOneCore(source, width, height, n, png);
}

bool encode(const uint8_t *pixels, uint32_t width, uint32_t height, int n, WorkerPool *pool,
            std::vector<uint8_t> &png) {
  return encode(RowSource{pixels, {}}, width, height, n, pool, png);
}

bool isLarge(uint32_t width, uint32_t height) { return uint64_t(width) * height >= kParallelPngMinPixels; }

}  // namespace

// The streamed form of the strips. Everything is made when the stream starts:
// each strip's room for its deflate bytes, and one set of strip buffers and a
// compressor for each thread that can run a strip at once (the pool's workers
// and the writing thread); the strips' jobs are queued then. From there on
// nothing allocates and nothing can fail: a strip whose deflate bytes cannot be
// made or joined is stored uncompressed in its room instead.
struct PngStream::Impl {
  struct Slot {
    std::unique_ptr<uint8_t[]> filtered;
    std::unique_ptr<signed char[]> line;
    std::vector<uint8_t> band;
    libdeflate_compressor *compressor = nullptr;
  };

  ~Impl() {
    batch.reset();  // the strips still running use everything below
    for (Slot &slot : slots)
      if (slot.compressor) libdeflate_free_compressor(slot.compressor);
  }

  Slot &takeSlot() {
    std::unique_lock<std::mutex> lock(slotMutex);
    // Never waits: no more strips run at once than there are slots.
    slotFreed.wait(lock, [this] { return !freeSlots.empty(); });
    Slot *slot = freeSlots.back();
    freeSlots.pop_back();
    return *slot;
  }

  void giveSlot(Slot &slot) {
    {
      std::lock_guard<std::mutex> lock(slotMutex);
      freeSlots.push_back(&slot);
    }
    slotFreed.notify_one();
  }

  void encodeStrip(uint32_t i) {
    const uint32_t y0 = i * rowsPerStrip, y1 = std::min(height, y0 + rowsPerStrip);
    const bool first = i == 0, last = i + 1 == strips;
    EncodedStrip &part = parts[i];
    Slot &slot = takeSlot();
    const StripBuffers buffers{slot.filtered.get(), slot.line.get(), &slot.band, slot.compressor, true};
    if (!filterAndCompress(source, width, height, 4, y0, y1, last, buffers, part)) {
      storedDeflate(slot.filtered.get(), size_t(part.rawSize), last, part.data.get());
      part.size = storedDeflateSize(size_t(part.rawSize));
    }
    giveSlot(slot);
    part.crc = idatCrcUpToTail(part, first);
    done[i].store(true, std::memory_order_release);
  }

  std::vector<uint8_t> pixels;  // the RGBA form's image
  RowSource source;
  uint32_t width = 0, height = 0;
  uint32_t rowsPerStrip = 0, strips = 0;
  std::vector<EncodedStrip> parts;
  std::unique_ptr<std::atomic<bool>[]> done;  // per strip, set when its part is complete
  std::vector<Slot> slots;
  std::vector<Slot *> freeSlots;  // guarded by slotMutex
  std::mutex slotMutex;
  std::condition_variable slotFreed;
  std::unique_ptr<char[]> text;  // one strip's chunk as base64, with the PNG's head or end
  std::unique_ptr<WorkerPool::Batch> batch;
};

PngStream::PngStream(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PngStream::~PngStream() = default;

uint64_t PngStream::writeBase64(const std::function<void(std::string_view)> &sink) {
  Impl &s = *m_impl;
  Base64Pieces base64;
  char *text = s.text.get();
  size_t at = 0;
  uint64_t total = 0;
  auto add = [&](const uint8_t *bytes, size_t size) {
    at += base64.add(bytes, size, text + at);
    total += size;
  };
  auto hand = [&] {
    if (at > 0) sink(std::string_view(text, at));
    at = 0;
  };
  uint8_t head[kPngHeadSize];
  writePngHead(head, s.width, s.height, 4);
  add(head, sizeof head);
  uint32_t adler = 1;
  for (uint32_t i = 0; i < s.strips; i++) {
    s.batch->waitUntil([&] { return s.done[i].load(std::memory_order_acquire); });
    EncodedStrip &part = s.parts[i];
    const bool first = i == 0, last = i + 1 == s.strips;
    uint8_t around[10];
    add(around, writeIdatHead(part, first, last, around));
    add(part.data.get(), part.size);
    adler = adler32Combine(adler, part.adler, part.rawSize);
    add(around, writeIdatTail(part.crc, last, adler, around));
    hand();
    part.data.reset();
  }
  uint8_t end[kPngEndSize];
  writePngEnd(end);
  add(end, sizeof end);
  at += base64.finish(text + at);
  hand();
  return total;
}

namespace {

// Makes everything the stream needs and queues its strips; null when the image
// does not fit the encoder or a buffer cannot be had.
std::unique_ptr<PngStream> startStream(std::unique_ptr<PngStream::Impl> s, WorkerPool &pool) {
  if (!fitsEncoder(s->width, s->height, 4)) return nullptr;
  try {
    const size_t rowBytes = size_t(s->width) * 4;
    s->rowsPerStrip = stripRows(s->height, pool.concurrency());
    s->strips = (s->height + s->rowsPerStrip - 1) / s->rowsPerStrip;
    const uint64_t rawSize = uint64_t(s->rowsPerStrip) * (rowBytes + 1);
    s->slots.resize(std::min<size_t>(pool.concurrency(), s->strips));
    for (PngStream::Impl::Slot &slot : s->slots) {
      slot.compressor = libdeflate_alloc_compressor(kPngDeflateLevel);
      if (!slot.compressor) return nullptr;
      slot.filtered = std::make_unique_for_overwrite<uint8_t[]>(size_t(rawSize));
      slot.line = std::make_unique_for_overwrite<signed char[]>(rowBytes);
      if (!s->source.pixels) slot.band.reserve(size_t(s->rowsPerStrip + 1) * rowBytes);
    }
    s->freeSlots.reserve(s->slots.size());
    for (PngStream::Impl::Slot &slot : s->slots) s->freeSlots.push_back(&slot);

    s->parts.resize(s->strips);
    size_t largest = 0;
    for (uint32_t i = 0; i < s->strips; i++) {
      EncodedStrip &part = s->parts[i];
      const uint32_t rows = std::min(s->height - i * s->rowsPerStrip, s->rowsPerStrip);
      part.room = stripRoom(s->slots[0].compressor, uint64_t(rows) * (rowBytes + 1));
      // A chunk's length has 31 bits.
      if (part.room > size_t(INT_MAX) - 16) return nullptr;
      part.data = std::make_unique_for_overwrite<uint8_t[]>(part.room);
      largest = std::max(largest, part.room);
    }
    s->done = std::make_unique<std::atomic<bool>[]>(s->strips);
    // Each piece handed on: a chunk with the PNG's head or end, the bytes of
    // up to four adds (a carry of 2 each at most).
    s->text = std::make_unique_for_overwrite<char[]>(
        Base64Pieces::maxText(kPngHeadSize + 10 + largest + 8 + kPngEndSize) + 16);

    PngStream::Impl *impl = s.get();
    auto stream = std::make_unique<PngStream>(std::move(s));
    impl->batch = std::make_unique<WorkerPool::Batch>(pool);
    for (uint32_t i = 0; i < impl->strips; i++) impl->batch->run([impl, i] { impl->encodeStrip(i); });
    return stream;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<PngStream> startPNGStream(std::vector<uint8_t> rgba, uint32_t width, uint32_t height,
                                          WorkerPool &pool) {
  if (rgba.size() < uint64_t(width) * height * 4) return nullptr;
  auto s = std::make_unique<PngStream::Impl>();
  s->pixels = std::move(rgba);
  s->source.pixels = s->pixels.data();
  s->width = width;
  s->height = height;
  return startStream(std::move(s), pool);
}

std::unique_ptr<PngStream> startPNGStreamFromBands(uint32_t width, uint32_t height, BandMaker makeBand,
                                                   WorkerPool &pool) {
  auto s = std::make_unique<PngStream::Impl>();
  s->source.makeBand = std::move(makeBand);
  s->width = width;
  s->height = height;
  return startStream(std::move(s), pool);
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

bool encodePNGFromBands(uint32_t width, uint32_t height, const BandMaker &makeBand, std::vector<uint8_t> &png) {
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

namespace {

// The rows of a readback converted as convertReadbackToRGBA converts the whole.
BandMaker readbackBands(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, bool isDepth, int channel,
                        bool keepAlpha) {
  return [=](uint32_t y0, uint32_t y1, std::vector<uint8_t> &band) {
    convertReadbackRowsToRGBA(bytes, size, width, height, y0, y1, isDepth, channel, keepAlpha, band);
  };
}

}  // namespace

bool encodeReadbackToPNG(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, bool isDepth,
                         int channel, bool keepAlpha, std::vector<uint8_t> &png) {
  png.clear();
  if (uint64_t(size) < 3 * uint64_t(width) * height) return false;
  return encodePNGFromBands(width, height, readbackBands(bytes, size, width, height, isDepth, channel, keepAlpha),
                            png);
}

PixelBytes::PixelBytes(std::vector<uint8_t> bytes) {
  auto kept = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  m_data = kept->data();
  m_size = kept->size();
  m_keep = std::move(kept);
}

PixelBytes::PixelBytes(bytebuf bytes) {
  auto kept = std::make_shared<const bytebuf>(std::move(bytes));
  m_data = kept->data();
  m_size = kept->size();
  m_keep = std::move(kept);
}

PngImage PngImage::converted(PixelBytes pixels, uint32_t width, uint32_t height, bool isDepth, int channel,
                             bool keepAlpha) {
  PngImage image;
  image.m_kind = Kind::Converted;
  image.m_width = width;
  image.m_height = height;
  image.m_pixels = std::move(pixels);
  image.m_isDepth = isDepth;
  image.m_channel = channel;
  image.m_keepAlpha = keepAlpha;
  return image;
}

PngImage PngImage::rgb(PixelBytes pixels, uint32_t width, uint32_t height) {
  PngImage image;
  image.m_kind = Kind::RGB;
  image.m_width = width;
  image.m_height = height;
  image.m_pixels = std::move(pixels);
  return image;
}

PngImage PngImage::bands(uint32_t width, uint32_t height, BandMaker makeBand) {
  PngImage image;
  image.m_width = width;
  image.m_height = height;
  image.m_makeBand = std::move(makeBand);
  return image;
}

bool encodePng(PngImage image, ReplyPng &png) {
  png = ReplyPng();
  const uint32_t width = image.m_width, height = image.m_height;
  if (image.m_kind == PngImage::Kind::RGB)
    return encodeRGBToPNG(image.m_pixels->data(), image.m_pixels->size(), width, height, png.bytes);
  BandMaker makeBand = std::move(image.m_makeBand);
  if (image.m_kind == PngImage::Kind::Converted) {
    const PixelBytes pixels = std::move(*image.m_pixels);
    if (uint64_t(pixels.size()) < 3 * uint64_t(width) * height) return false;
    if (!takesStrips(width, height))
      return encodeReadbackToPNG(pixels.data(), pixels.size(), width, height, image.m_isDepth, image.m_channel,
                                 image.m_keepAlpha, png.bytes);
    // The stream outlives the caller's pixels: its rows keep them.
    BandMaker rows = readbackBands(pixels.data(), pixels.size(), width, height, image.m_isDepth, image.m_channel,
                                   image.m_keepAlpha);
    makeBand = [pixels, rows = std::move(rows)](uint32_t y0, uint32_t y1, std::vector<uint8_t> &band) {
      rows(y0, y1, band);
    };
  }
  if (!takesStrips(width, height)) return encodePNGFromBands(width, height, makeBand, png.bytes);
  png.stream = startPNGStreamFromBands(width, height, std::move(makeBand), imagingWorkers());
  return png.stream != nullptr;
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
