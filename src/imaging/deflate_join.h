// Joining deflate streams compressed apart into one zlib stream: the pieces the
// strip encoder needs. The deflate engine ends every stream it writes with a
// final block (libdeflate offers no flush), so each strip but the last is
// walked to find its last block, whose final bit is cleared, and is then
// brought to a byte boundary with an empty stored block (what zlib's sync flush
// writes).
#pragma once

#include <cstddef>
#include <cstdint>

// Where the last block of a complete raw deflate stream lies: the bit offset of
// its header and the bit offset right after it. Bits count from the first byte's
// least significant bit.
struct DeflateFinalBlock {
  uint64_t headerBit = 0;
  uint64_t endBit = 0;
};

// Walks the blocks of a raw deflate stream (decoding its codes but writing no
// output). False when the bytes are not one complete stream ending in its last
// byte.
bool findFinalDeflateBlock(const uint8_t *data, size_t size, DeflateFinalBlock &found);

// The most bytes makeDeflateJoinable adds to a stream.
constexpr size_t kDeflateJoinSlack = 5;

// Turns a complete raw deflate stream of size bytes into one that ends on a
// byte boundary without a final block, so that another stream can follow it;
// size grows by up to kDeflateJoinSlack, for which stream has room. False when
// the stream does not parse.
bool makeDeflateJoinable(uint8_t *stream, size_t &size);

// Bytes storedDeflate writes for size bytes of data.
constexpr size_t storedDeflateSize(size_t size) { return size + 5 * (size == 0 ? 1 : (size + 65534) / 65535); }

// The data as raw deflate stored blocks, starting and ending on a byte boundary,
// the last block final when final is set: a stream piece that needs no
// compressor and cannot fail. Writes storedDeflateSize(size) bytes at out.
void storedDeflate(const uint8_t *data, size_t size, bool final, uint8_t *out);

// The Adler-32 of two pieces of data in a row, from the checksums of each
// (Adler-32 starts at 1) and the second's length.
uint32_t adler32Combine(uint32_t first, uint32_t second, uint64_t secondLength);
