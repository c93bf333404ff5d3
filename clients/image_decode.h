// Image decoding for the tests and the benchmarks: the one copy of stb_image's
// decoder, sharing no code with the service's encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrix_test {

struct DecodedImage {
  int width = 0;
  int height = 0;
  int channels = 0;             // as stored in the file
  int pixelBytes = 0;           // the channels asked for
  std::vector<uint8_t> pixels;  // pixelBytes a pixel, row after row
  bool ok() const { return width > 0; }
  const uint8_t *at(int x, int y) const { return &pixels[(size_t(y) * width + x) * size_t(pixelBytes)]; }
};

// A PNG (or another format stb_image reads) decoded to `channels` bytes a
// pixel (1 to 4); nothing when the bytes are no image.
DecodedImage decodeImageBytes(const uint8_t *data, size_t size, int channels = 4);
inline DecodedImage decodeImageBytes(const std::vector<uint8_t> &file, int channels = 4) {
  return decodeImageBytes(file.data(), file.size(), channels);
}

}  // namespace tavrix_test
