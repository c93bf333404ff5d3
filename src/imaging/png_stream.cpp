// The streamed encoder: the strips of png_strips.cpp encoded on a worker pool
// and handed on, chunk by chunk, while a reply is written.
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/convert.h"
#include "imaging/deflate_join.h"
#include "imaging/image_encoding_detail.h"
#include "imaging/png_parts.h"
#include "imaging/worker_pool.h"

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
    DeflateCompressor *compressor = nullptr;
  };

  ~Impl() {
    batch.reset();  // the strips still running use everything below
    for (Slot &slot : slots)
      if (slot.compressor) freeDeflateCompressor(slot.compressor);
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
    part.crc = idatCrcUpToTail(part.data.get(), part.size, first);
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
    add(around, writeIdatHead(part.size, first, last, around));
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
      slot.compressor = newDeflateCompressor(kPngDeflateLevel);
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
