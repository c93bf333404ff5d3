// The channel rules of the previews: the grey image of one channel, and a
// readback of an output made into RGBA pixels as it is to be read
// (PixelReading).
#include <bit>
#include <cstring>

#include "imaging/image_encoding_detail.h"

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

bool convertReadbackToRGBA(const uint8_t *bytes, size_t n, uint32_t width, uint32_t height, PixelReading reading,
                           std::vector<uint8_t> &rgba, ReadbackAlpha alpha) {
  constexpr uint32_t kAlpha = std::endian::native == std::endian::little ? 0xFF000000u : 0xFFu;
  const bool isDepth = reading.depth;
  const int channel = reading.channel;
  const uint64_t p = uint64_t(width) * height;
  if (uint64_t(n) < 3 * p) return false;
  const bool named = channel >= 0 && channel <= 3;
  if (uint64_t(n) >= 4 * p) {
    if (isDepth || named || alpha == ReadbackAlpha::Kept) {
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

bool convertReadbackRowsToRGBA(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, uint32_t y0,
                               uint32_t y1, PixelReading reading, ReadbackAlpha alpha, std::vector<uint8_t> &rgba) {
  const uint64_t pixels = uint64_t(width) * height;
  if (uint64_t(size) < 3 * pixels || y0 > y1 || y1 > height) return false;
  // The layout is the whole readback's: RGBA when it holds 4 bytes a pixel.
  const size_t rowBytes = size_t(width) * (uint64_t(size) >= 4 * pixels ? 4 : 3);
  return convertReadbackToRGBA(bytes + y0 * rowBytes, (y1 - y0) * rowBytes, width, y1 - y0, reading, rgba, alpha);
}

bool convertReadbackRowsToRGBA(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, uint32_t y0,
                               uint32_t y1, PixelReading reading, std::vector<uint8_t> &rgba) {
  return convertReadbackRowsToRGBA(bytes, size, width, height, y0, y1, reading, ReadbackAlpha::Opaque, rgba);
}
