// Test images for the encoding benchmarks: 0 smooth gradient, 1 photo-like
// (shaded shapes, textured areas, sensor noise), 2 noise. RGBA8, rows from the
// top. The photo-like shapes are placed for 2048 by 2048 and scale with the size.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Mixes a pixel position and a seed into 32 bits with unsigned wraparound, so the same inputs give
// the same image on every run.
inline uint32_t benchHash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Smooth value noise in [0, 1) with cells of the given size.
inline double benchValueNoise(double x, double y, double cell, uint32_t seed) {
  double fx = x / cell, fy = y / cell;
  uint32_t ix = uint32_t(fx), iy = uint32_t(fy);
  double tx = fx - ix, ty = fy - iy;
  // Smoothstep 3t²-2t³ flattens the blend at cell edges so neighbouring cells join without
  // creases: a t of 0.25 becomes 0.15625.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  // Uses the low 16 bits of the hash over 65536, so each corner value lies in [0, 1) in steps of
  // 1/65536.
  auto v = [&](uint32_t a, uint32_t b) { return (benchHash(a, b, seed) & 0xFFFF) / 65536.0; };
  double top = v(ix, iy) * (1 - tx) + v(ix + 1, iy) * tx;
  double bottom = v(ix, iy + 1) * (1 - tx) + v(ix + 1, iy + 1) * tx;
  return top * (1 - ty) + bottom * ty;
}

// Clamps, then rounds to nearest: -3 gives 0, 300 gives 255, 127.5 gives 128.
inline uint8_t benchClampByte(double v) {
  return uint8_t(v < 0     ? 0
                 : v > 255 ? 255
                           : std::lround(v));
}

inline std::vector<uint8_t> benchImage(int kind, uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  // For a 1024-pixel width sx is 0.5, so the disc centre at 1300 moves to 650.
  const double sx = w / 2048.0, sy = h / 2048.0;
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *p = &px[(size_t(y) * w + x) * 4];
      if (kind == 0) {
        // For a width of 2048, x 1024 gives 1024*255/2047, which is 127.
        p[0] = uint8_t(x * 255 / (w - 1));
        p[1] = uint8_t(y * 255 / (h - 1));
        // The 64-bit sum keeps the product from wrapping for large sizes, and the far corner
        // reaches exactly 255.
        p[2] = uint8_t((uint64_t(x) + y) * 255 / (uint64_t(w) + h - 2));
        p[3] = 255;
      } else if (kind == 1) {
        double light = 0.55 * benchValueNoise(x, y, 512, 1) + 0.3 * benchValueNoise(x, y, 128, 2) +
                       0.15 * benchValueNoise(x, y, 24, 3);
        double detail = benchValueNoise(x, y, 6, 4) - 0.5;
        double dx = double(x) - 1300 * sx, dy = double(y) - 900 * sy;
        bool inDisc = dx * dx + dy * dy < 420.0 * 420.0 * sx * sy;
        bool inBand = y > 1500 * sy && y < 1800 * sy;
        double n = double(benchHash(x, y, 9) % 9) - 4;
        double r = 40 + 190 * light + 30 * detail, g = 50 + 160 * light + 20 * detail, b = 70 + 120 * light;
        // The disc is tested first, so where it overlaps the band the disc colours win.
        if (inDisc) {
          r = 200 + 40 * light + 25 * detail;
          g = 90 + 60 * light;
          b = 40 + 30 * detail;
        } else if (inBand) {
          r *= 0.5;
          g *= 0.6;
          b = 160 + 60 * detail;
        }
        p[0] = benchClampByte(r + n);
        p[1] = benchClampByte(g + n);
        p[2] = benchClampByte(b + n);
        p[3] = 255;
      } else {
        // All four bytes come from one hash, alpha included, so the image has no structure an
        // encoder could use.
        uint32_t v = benchHash(x, y, 77);
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
      }
    }
  }
  return px;
}
