// The PNG encoder on 2048x2048 RGBA8 images of three kinds: encodePNGToMemory
// (stb's PNG writer with libdeflate behind its compressor hook) at the levels
// worth choosing from, next to stb with its built-in compressor at its level 8,
// in the same run. Counters: output bytes and their share of the raw size;
// bytes_per_second is raw input bytes encoded a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/image_encoding.h"
#include "platform/memory.h"

// stb with its own compressor, for comparison (a copy private to this file),
// compiled at -O3 as the service's copy is (bench/CMakeLists.txt): only the
// deflate engine differs.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

constexpr uint32_t kSize = 2048;

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Smooth value noise in [0, 1) with cells of the given size.
double valueNoise(double x, double y, double cell, uint32_t seed) {
  double fx = x / cell, fy = y / cell;
  uint32_t ix = uint32_t(fx), iy = uint32_t(fy);
  double tx = fx - ix, ty = fy - iy;
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  auto v = [&](uint32_t a, uint32_t b) { return (hash(a, b, seed) & 0xFFFF) / 65536.0; };
  double top = v(ix, iy) * (1 - tx) + v(ix + 1, iy) * tx;
  double bottom = v(ix, iy + 1) * (1 - tx) + v(ix + 1, iy + 1) * tx;
  return top * (1 - ty) + bottom * ty;
}

uint8_t clampByte(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

std::vector<uint8_t> makeImage(int kind) {
  std::vector<uint8_t> px(size_t(kSize) * kSize * 4);
  for (uint32_t y = 0; y < kSize; y++) {
    for (uint32_t x = 0; x < kSize; x++) {
      uint8_t *p = &px[(size_t(y) * kSize + x) * 4];
      if (kind == 0) {  // smooth gradient
        p[0] = uint8_t(x * 255 / (kSize - 1));
        p[1] = uint8_t(y * 255 / (kSize - 1));
        p[2] = uint8_t((x + y) * 255 / (2 * kSize - 2));
        p[3] = 255;
      } else if (kind == 1) {  // photo-like: shaded shapes, textured areas, sensor noise
        double light = 0.55 * valueNoise(x, y, 512, 1) + 0.3 * valueNoise(x, y, 128, 2) + 0.15 * valueNoise(x, y, 24, 3);
        double detail = valueNoise(x, y, 6, 4) - 0.5;
        double dx = double(x) - 1300, dy = double(y) - 900;
        bool inDisc = dx * dx + dy * dy < 420.0 * 420.0;
        bool inBand = y > 1500 && y < 1800;
        double n = double(hash(x, y, 9) % 9) - 4;
        double r = 40 + 190 * light + 30 * detail, g = 50 + 160 * light + 20 * detail, b = 70 + 120 * light;
        if (inDisc) {
          r = 200 + 40 * light + 25 * detail;
          g = 90 + 60 * light;
          b = 40 + 30 * detail;
        } else if (inBand) {
          r *= 0.5;
          g *= 0.6;
          b = 160 + 60 * detail;
        }
        p[0] = clampByte(r + n);
        p[1] = clampByte(g + n);
        p[2] = clampByte(b + n);
        p[3] = 255;
      } else {  // noise
        uint32_t h = hash(x, y, 77);
        p[0] = uint8_t(h);
        p[1] = uint8_t(h >> 8);
        p[2] = uint8_t(h >> 16);
        p[3] = uint8_t(h >> 24);
      }
    }
  }
  return px;
}

const std::vector<uint8_t> &image(int kind) {
  static const std::vector<uint8_t> images[3] = {makeImage(0), makeImage(1), makeImage(2)};
  return images[kind];
}

void report(benchmark::State &state, size_t outBytes) {
  const double raw = double(kSize) * kSize * 4;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw));
  state.counters["outBytes"] = double(outBytes);
  state.counters["outPct"] = 100.0 * double(outBytes) / raw;
}

void BM_EncodePNGToMemory(benchmark::State &state) {
  const auto &px = image(int(state.range(0)));
  std::vector<uint8_t> png;
  for (auto _ : state) {
    if (!encodePNGToMemory(px, kSize, kSize, png)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(png.data());
  }
  report(state, png.size());
}

void BM_LibdeflateLevel(benchmark::State &state) {
  const auto &px = image(int(state.range(0)));
  std::vector<uint8_t> png;
  for (auto _ : state) {
    if (!encodePNGToMemoryAtLevel(px, kSize, kSize, int(state.range(1)), png)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(png.data());
  }
  report(state, png.size());
}

void BM_StbBuiltinLevel8(benchmark::State &state) {
  const auto &px = image(int(state.range(0)));
  stbi_write_png_compression_level = 8;
  int len = 0;
  for (auto _ : state) {
    unsigned char *out = stbi_write_png_to_mem(px.data(), int(kSize * 4), int(kSize), int(kSize), 4, &len);
    if (!out) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  report(state, size_t(len));
}

// Image kinds: 0 smooth gradient, 1 photo-like, 2 noise.
BENCHMARK(BM_StbBuiltinLevel8)->ArgName("image")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EncodePNGToMemory)->ArgName("image")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LibdeflateLevel)
    ->ArgNames({"image", "level"})
    ->ArgsProduct({{0, 1, 2}, {1, 2, 3, 4, 6}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace

int main(int argc, char **argv) {
  platform::keepFreedMemoryForReuse();  // as the service runs
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
