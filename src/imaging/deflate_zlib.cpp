// The deflate engine over zlib, for the Windows build (see deflate.h). A
// compressor is a zlib stream kept for its level and reset for each call, so a
// strip encoder's buffers are set up once per thread as with libdeflate.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "imaging/deflate.h"

struct DeflateCompressor {
  int level = 6;
  z_stream raw{};
  z_stream wrapped{};
  bool rawReady = false;
  bool wrappedReady = false;
};

namespace {

// zlib's buffers are measured in uInt; larger inputs are fed in pieces.
constexpr size_t kPiece = size_t(UINT_MAX) / 2;

// windowBits -15 for raw deflate, 15 for a zlib stream; memLevel 8, for which
// the bound below holds.
bool ready(DeflateCompressor *c, bool zlibWrapped) {
  z_stream &s = zlibWrapped ? c->wrapped : c->raw;
  bool &isReady = zlibWrapped ? c->wrappedReady : c->rawReady;
  if (isReady) return deflateReset(&s) == Z_OK;
  isReady = deflateInit2(&s, c->level, Z_DEFLATED, zlibWrapped ? 15 : -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  return isReady;
}

size_t compress(DeflateCompressor *c, bool zlibWrapped, const void *in, size_t inSize, void *out, size_t outSize) {
  if (!c || !ready(c, zlibWrapped)) return 0;
  z_stream &s = zlibWrapped ? c->wrapped : c->raw;
  s.next_in = static_cast<Bytef *>(const_cast<void *>(in));
  s.next_out = static_cast<Bytef *>(out);
  size_t inLeft = inSize, outLeft = outSize;
  for (;;) {
    const uInt inNow = uInt(std::min(inLeft, kPiece));
    const uInt outNow = uInt(std::min(outLeft, kPiece));
    s.avail_in = inNow;
    s.avail_out = outNow;
    const int flush = inLeft == inNow ? Z_FINISH : Z_NO_FLUSH;
    const int rc = deflate(&s, flush);
    inLeft -= inNow - s.avail_in;
    outLeft -= outNow - s.avail_out;
    if (rc == Z_STREAM_END) return outSize - outLeft;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return 0;
    if (outLeft == 0 || (rc == Z_BUF_ERROR && s.avail_out != 0)) return 0;  // the output is too small
  }
}

// A zlib checksum over a buffer of any size.
uint32_t inPieces(uLong (*checksum)(uLong, const Bytef *, uInt), uint32_t start, const void *buffer, size_t len) {
  const auto *p = static_cast<const Bytef *>(buffer);
  uLong value = start;
  while (len > 0) {
    const uInt n = uInt(std::min(len, kPiece));
    value = checksum(value, p, n);
    p += n;
    len -= n;
  }
  return uint32_t(value);
}

}  // namespace

DeflateCompressor *newDeflateCompressor(int level) {
  if (level < 0 || level > 12) return nullptr;
  auto *c = new (std::nothrow) DeflateCompressor;
  // libdeflate's level 1 (the PNG encoder's) deflates the bench images to within
  // 3% of zlib's level 4, gradients smaller. Level 2, which the encoder takes
  // for rows of nearly all zeros because libdeflate is faster there, stays
  // zlib's 4: zlib's 5 took 1.08x its time on a smooth gradient's rows.
  static const int kZlibLevel[13] = {0, 4, 4, 5, 6, 6, 6, 7, 8, 9, 9, 9, 9};
  if (c) c->level = kZlibLevel[level];
  return c;
}

void freeDeflateCompressor(DeflateCompressor *c) {
  if (!c) return;
  if (c->rawReady) deflateEnd(&c->raw);
  if (c->wrappedReady) deflateEnd(&c->wrapped);
  delete c;
}

size_t deflateRaw(DeflateCompressor *c, const void *in, size_t inSize, void *out, size_t outSize) {
  return compress(c, false, in, inSize, out, outSize);
}

size_t deflateZlib(DeflateCompressor *c, const void *in, size_t inSize, void *out, size_t outSize) {
  return compress(c, true, in, inSize, out, outSize);
}

// zlib's deflateBound for this window and memLevel, plus a stored block's
// header for each 16 KiB of input: safe at every level, stored included.
size_t deflateRawBound(DeflateCompressor *, size_t inSize) {
  return inSize + (inSize >> 12) + (inSize >> 14) + (inSize >> 25) + 5 * (inSize / 16383 + 1) + 13;
}

size_t deflateZlibBound(DeflateCompressor *c, size_t inSize) { return deflateRawBound(c, inSize) + 6; }

uint32_t adler32Of(uint32_t adler, const void *data, size_t size) { return inPieces(::adler32, adler, data, size); }

uint32_t crc32Of(uint32_t crc, const void *data, size_t size) { return inPieces(::crc32, crc, data, size); }

bool inflateRaw(const void *in, size_t inSize, void *out, size_t outSize, size_t &inUsed, size_t &outUsed) {
  if (inSize > kPiece || outSize > kPiece) return false;
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) return false;
  s.next_in = static_cast<Bytef *>(const_cast<void *>(in));
  s.avail_in = uInt(inSize);
  s.next_out = static_cast<Bytef *>(out);
  s.avail_out = uInt(outSize);
  const int rc = inflate(&s, Z_FINISH);
  inUsed = inSize - s.avail_in;
  outUsed = outSize - s.avail_out;
  inflateEnd(&s);
  return rc == Z_STREAM_END;
}
