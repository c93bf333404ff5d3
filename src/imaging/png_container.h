// The PNG container the encoders put their deflate bytes in: the signature and
// header, the IDAT chunks, the end. The one-core encoder (png_one_core.cpp)
// writes one chunk around a whole zlib stream; the strip encoders
// (png_strips.cpp, png_stream.cpp) one chunk a strip, the zlib header in the
// first and the Adler-32 of the whole in the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kPngHeadSize = 8 + 25;  // signature and IHDR
constexpr size_t kPngEndSize = 12;       // IEND
constexpr size_t kIdatChunkSize = 12;    // an IDAT chunk's length, type and CRC

// The signature and header of a width x height image of n channels (4 RGBA,
// 3 RGB): kPngHeadSize bytes.
void writePngHead(uint8_t *out, uint32_t width, uint32_t height, int n);
// kPngEndSize bytes.
void writePngEnd(uint8_t *out);

// One IDAT chunk around a whole zlib stream of size bytes: kIdatChunkSize + size bytes.
void writeIdatChunk(const uint8_t *zlib, size_t size, uint8_t *out);

// A strip's IDAT chunk around its size deflate bytes: what comes before them
// (length, type, the zlib header in the first) and after them (the Adler-32 of
// the whole in the last, the CRC). The writers return how many bytes they wrote.
size_t writeIdatHead(size_t size, bool first, bool last, uint8_t *out);
uint32_t idatCrcUpToTail(const uint8_t *deflate, size_t size, bool first);
size_t writeIdatTail(uint32_t crcUpToTail, bool last, uint32_t adler, uint8_t *out);

// Whether bytes are a whole PNG as far as its ends show: the signature first and
// the IEND chunk last. A write cut short by a full disk leaves no IEND.
bool isWholePng(const std::vector<uint8_t> &bytes);
