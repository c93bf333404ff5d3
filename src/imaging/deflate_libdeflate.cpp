// The deflate engine over libdeflate (see deflate.h): its compressor is the
// engine's, passed through.
#include <libdeflate.h>

#include "imaging/deflate.h"

namespace {

// The engine's compressor handle is the libdeflate compressor pointer itself, cast both ways.
// newDeflateCompressor and own must stay in step, because no wrapper struct lies between them.
libdeflate_compressor *own(DeflateCompressor *c) { return reinterpret_cast<libdeflate_compressor *>(c); }

}  // namespace

DeflateCompressor *newDeflateCompressor(int level) {
  // libdeflate returns null for a level it rejects or when allocation fails, and that null is
  // passed straight back as the engine's handle.
  return reinterpret_cast<DeflateCompressor *>(libdeflate_alloc_compressor(level));
}

void freeDeflateCompressor(DeflateCompressor *c) { libdeflate_free_compressor(own(c)); }

size_t deflateRaw(DeflateCompressor *c, const void *in, size_t inSize, void *out, size_t outSize) {
  // libdeflate returns 0 when the compressed data does not fit in outSize, so 0 is the failure
  // value callers see.
  return libdeflate_deflate_compress(own(c), in, inSize, out, outSize);
}

size_t deflateRawBound(DeflateCompressor *c, size_t inSize) {
  return libdeflate_deflate_compress_bound(own(c), inSize);
}

size_t deflateZlib(DeflateCompressor *c, const void *in, size_t inSize, void *out, size_t outSize) {
  return libdeflate_zlib_compress(own(c), in, inSize, out, outSize);
}

size_t deflateZlibBound(DeflateCompressor *c, size_t inSize) { return libdeflate_zlib_compress_bound(own(c), inSize); }

uint32_t adler32Of(uint32_t adler, const void *data, size_t size) { return libdeflate_adler32(adler, data, size); }

uint32_t crc32Of(uint32_t crc, const void *data, size_t size) { return libdeflate_crc32(crc, data, size); }

bool inflateRaw(const void *in, size_t inSize, void *out, size_t outSize, size_t &inUsed, size_t &outUsed) {
  // A fresh decompressor is allocated and freed on each call, so separate calls share no state.
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  if (!d) return false;
  // The _ex form stores in inUsed how many input bytes the stream took, so bytes after its final
  // block are left unread rather than rejected.
  const libdeflate_result rc = libdeflate_deflate_decompress_ex(d, in, inSize, out, outSize, &inUsed, &outUsed);
  libdeflate_free_decompressor(d);
  return rc == LIBDEFLATE_SUCCESS;
}
