// The deflate engine behind the PNG encoder, one of two chosen by the build
// (src/CMakeLists.txt): libdeflate (deflate_libdeflate.cpp), or zlib on
// Windows, where libdeflate has no package (deflate_zlib.cpp). Both compress
// into a caller's buffer in one call and hand out the checksums the PNG
// container needs.
#pragma once

#include <cstddef>
#include <cstdint>

// A compressor of one level, used by one call at a time.
struct DeflateCompressor;

// Levels 0 to 12 as libdeflate numbers them (zlib makes each the level of its
// own whose PNGs come nearest in size). Null for any other level, or when no
// compressor can be had.
DeflateCompressor *newDeflateCompressor(int level);
void freeDeflateCompressor(DeflateCompressor *compressor);

// Raw deflate of in into out: the bytes written, 0 when out is too small.
size_t deflateRaw(DeflateCompressor *compressor, const void *in, size_t inSize, void *out, size_t outSize);
// The most bytes deflateRaw writes for inSize bytes.
size_t deflateRawBound(DeflateCompressor *compressor, size_t inSize);
// The same as a zlib stream (header and Adler-32 around the deflate bytes).
size_t deflateZlib(DeflateCompressor *compressor, const void *in, size_t inSize, void *out, size_t outSize);
size_t deflateZlibBound(DeflateCompressor *compressor, size_t inSize);

// The checksums continued over size bytes (Adler-32 starts at 1, CRC-32 at 0).
uint32_t adler32Of(uint32_t adler, const void *data, size_t size);
uint32_t crc32Of(uint32_t crc, const void *data, size_t size);

// Raw inflate, for checking the encoder's streams: true when in starts with one
// complete deflate stream whose bytes fit out; inUsed and outUsed are what it
// read and wrote.
bool inflateRaw(const void *in, size_t inSize, void *out, size_t outSize, size_t &inUsed, size_t &outUsed);
