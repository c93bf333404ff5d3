// The PNG container around the encoders' deflate bytes (see png_container.h).
#include "imaging/png_container.h"

#include <cstring>

#include "imaging/deflate.h"

namespace {

// Written only into the first strip's chunk; writeIdatChunk takes a zlib stream that already
// carries its header.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32K window, fastest level

// Big-endian, as every PNG length, size and CRC field is.
void put32(uint8_t *out, uint32_t v) {
  out[0] = uint8_t(v >> 24);
  out[1] = uint8_t(v >> 16);
  out[2] = uint8_t(v >> 8);
  out[3] = uint8_t(v);
}

const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

}  // namespace

void writePngHead(uint8_t *out, uint32_t width, uint32_t height, int n) {
  std::memcpy(out, kSignature, 8);
  // IHDR data is 13 bytes: width, height, bit depth 8, colour type 6 for four channels or 2
  // otherwise, then three zero bytes. The CRC covers the type and data (17 bytes), ending at 33 =
  // kPngHeadSize.
  put32(out + 8, 13);
  std::memcpy(out + 12, "IHDR", 4);
  put32(out + 16, width);
  put32(out + 20, height);
  const uint8_t format[5] = {8, uint8_t(n == 4 ? 6 : 2), 0, 0, 0};
  std::memcpy(out + 24, format, 5);
  put32(out + 29, crc32Of(0, out + 12, 17));
}

void writePngEnd(uint8_t *out) {
  put32(out, 0);
  std::memcpy(out + 4, "IEND", 4);
  // IEND has no data, so its CRC covers the type alone.
  put32(out + 8, crc32Of(0, "IEND", 4));
}

void writeIdatChunk(const uint8_t *zlib, size_t size, uint8_t *out) {
  put32(out, uint32_t(size));
  std::memcpy(out + 4, "IDAT", 4);
  std::memcpy(out + 8, zlib, size);
  // The chunk CRC runs over the type and data but not the length field.
  put32(out + 8 + size, crc32Of(crc32Of(0, "IDAT", 4), zlib, size));
}

size_t writeIdatHead(size_t size, bool first, bool last, uint8_t *out) {
  // The length counts the 2 zlib header bytes of the first chunk and the 4 Adler-32 bytes
  // writeIdatTail appends to the last. A single strip of 1000 deflate bytes gives 1006.
  put32(out, uint32_t((first ? 2 : 0) + size + (last ? 4 : 0)));
  std::memcpy(out + 4, "IDAT", 4);
  if (!first) return 8;
  std::memcpy(out + 8, kZlibHeader, 2);
  return 10;
}

// This CRC stops before the Adler-32, which writeIdatTail folds in for the last chunk.
uint32_t idatCrcUpToTail(const uint8_t *deflate, size_t size, bool first) {
  uint32_t crc = crc32Of(0, "IDAT", 4);
  if (first) crc = crc32Of(crc, kZlibHeader, 2);
  return crc32Of(crc, deflate, size);
}

size_t writeIdatTail(uint32_t crcUpToTail, bool last, uint32_t adler, uint8_t *out) {
  if (!last) {
    put32(out, crcUpToTail);
    return 4;
  }
  put32(out, adler);
  // Extends the CRC over the four Adler-32 bytes just written at out.
  put32(out + 4, crc32Of(crcUpToTail, out, 4));
  return 8;
}

bool isWholePng(const std::vector<uint8_t> &bytes) {
  // Needs at least the signature and IEND (20 bytes); only the two ends are compared, not the
  // chunks or CRCs between them.
  if (bytes.size() < sizeof(kSignature) + kPngEndSize) return false;
  uint8_t end[kPngEndSize];
  writePngEnd(end);
  return std::memcmp(bytes.data(), kSignature, sizeof(kSignature)) == 0 &&
         std::memcmp(bytes.data() + bytes.size() - kPngEndSize, end, kPngEndSize) == 0;
}
