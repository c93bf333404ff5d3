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

#include "bench_images.h"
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

const std::vector<uint8_t> &image(int kind) {
  static const std::vector<uint8_t> images[3] = {benchImage(0, kSize, kSize), benchImage(1, kSize, kSize),
                                                 benchImage(2, kSize, kSize)};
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
