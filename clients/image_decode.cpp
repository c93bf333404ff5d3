/*
 * Compiles stb_image's decoder here as file-local static code, with its warnings silenced.
 * decodeImageBytes copies stb's pixel buffer into a vector and frees the buffer.
 */
#include "image_decode.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace tavrix_test {

DecodedImage decodeImageBytes(const uint8_t *data, size_t size, int channels) {
  DecodedImage img;
  int w = 0, h = 0, stored = 0;
  stbi_uc *px = stbi_load_from_memory(data, int(size), &w, &h, &stored, channels);
  // On failure the image keeps width 0, so ok() is false.
  if (!px) return img;
  img.width = w;
  img.height = h;
  // This is stb's count from the file; the pixels hold the number of channels asked for.
  img.channels = stored;
  img.pixelBytes = channels;
  // The product is taken in size_t, so it does not overflow int.
  img.pixels.assign(px, px + size_t(w) * size_t(h) * size_t(channels));
  stbi_image_free(px);
  return img;
}

}  // namespace tavrix_test
