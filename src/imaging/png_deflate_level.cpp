// The deflate level of a PNG's filtered rows, chosen from the rows themselves.
// libdeflate's level 1 is the fastest on photo-like and noisy rows, but on rows
// that filter to nearly all zero bytes (flat colour, smooth gradients) its
// level 2 took a half to two thirds of level 1's time, for fewer bytes (see
// bench/png_encode_bench.cpp, which prints the choice beside each level's time).
#include "imaging/image_encoding_detail.h"

int pngDeflateLevelFor(const uint8_t *filtered, size_t size) {
  // Every 61st byte: not a multiple of a pixel's bytes, so every channel is
  // seen, and a few thousand looks per strip, nothing beside its compression.
  constexpr size_t kStride = 61;
  size_t zeros = 0, seen = 0;
  for (size_t i = 0; i < size; i += kStride, seen++) zeros += filtered[i] == 0;
  // 95%: a smooth gradient's rows are 98% zeros, the same gradient with 1% of
  // its pixels noise 95% (level 2 still faster), smooth shading 94% and the
  // gradient with 5% noise 89% (the two levels equally fast), photo-like 33%.
  return seen > 0 && zeros * 100 >= seen * 95 ? kPngSmoothDeflateLevel : kPngDeflateLevel;
}
