// The part of libdeflate's interface that the PNG encoder calls, made over zlib
// for the Windows build, where libdeflate has no package. Same names and
// contracts: a compressor of a level, one-shot raw deflate and zlib streams into
// a caller's buffer (0 when it is too small), their bounds, raw decompression
// and the checksums.
// Only this build puts this folder on the include path.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct libdeflate_compressor;

// Levels 0 to 12 as libdeflate has them, each made the zlib level whose PNGs
// come nearest in size (zlib's fast levels compress far less than libdeflate's).
libdeflate_compressor *libdeflate_alloc_compressor(int compression_level);
void libdeflate_free_compressor(libdeflate_compressor *compressor);

size_t libdeflate_deflate_compress(libdeflate_compressor *compressor, const void *in, size_t in_nbytes, void *out,
                                   size_t out_nbytes_avail);
size_t libdeflate_deflate_compress_bound(libdeflate_compressor *compressor, size_t in_nbytes);
size_t libdeflate_zlib_compress(libdeflate_compressor *compressor, const void *in, size_t in_nbytes, void *out,
                                size_t out_nbytes_avail);
size_t libdeflate_zlib_compress_bound(libdeflate_compressor *compressor, size_t in_nbytes);

// Raw deflate decompression, for the tests that check the encoder's streams.
struct libdeflate_decompressor;
enum libdeflate_result {
  LIBDEFLATE_SUCCESS = 0,
  LIBDEFLATE_BAD_DATA = 1,
  LIBDEFLATE_SHORT_OUTPUT = 2,
  LIBDEFLATE_INSUFFICIENT_SPACE = 3
};
libdeflate_decompressor *libdeflate_alloc_decompressor(void);
void libdeflate_free_decompressor(libdeflate_decompressor *decompressor);
libdeflate_result libdeflate_deflate_decompress_ex(libdeflate_decompressor *decompressor, const void *in,
                                                   size_t in_nbytes, void *out, size_t out_nbytes_avail,
                                                   size_t *actual_in_nbytes_ret, size_t *actual_out_nbytes_ret);

uint32_t libdeflate_adler32(uint32_t adler, const void *buffer, size_t len);
uint32_t libdeflate_crc32(uint32_t crc, const void *buffer, size_t len);
}
