// The PNG encoder on 2048x2048 RGBA8 images of three kinds, interleaved one of
// each per round:
//   - encoder against encoder, one core each: stb's PNG writer with its own
//     compressor at its level 8, against the service's encoder (stb's filters,
//     filter choice and container, the deflate engine in place of stb's
//     compressor) confined to the calling thread;
//   - what the cores add, apart: encodePNGToMemory as the service runs it (in
//     strips on every core) against the same encoder on one core;
//   - the libdeflate levels worth choosing from, on one core, with their sizes,
//     and the level pngDeflateLevelFor chooses from the rows (its test timed in);
//   - the row filter step alone: stb's choice (each row filtered five times,
//     each result summed) against the encoder's (filterPngRows: the five sums
//     in one pass, the row filtered once), the same rows checked byte for byte.
// Medians with their 10th to 90th percentiles, ratios per round.
//   build/bench/png_encode_bench [rounds]
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench_images.h"
#include "bench_stats.h"
#include "imaging/image_encoding_detail.h"
#include "imaging/imaging_workers.h"
#include "imaging/png_parts.h"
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
const char *const kKinds[] = {"smooth gradient", "photo-like", "noise"};

double share(size_t bytes) { return 100.0 * double(bytes) / (double(kSize) * kSize * 4); }

void encoders(int kind, int rounds) {
  const std::vector<uint8_t> px = benchImage(kind, kSize, kSize);
  std::vector<uint8_t> one, all;
  int stbLen = 0;
  stbi_write_png_compression_level = 8;
  std::vector<Step> steps;
  steps.push_back({"stb level 8, one core", [&] {
                     unsigned char *out = stbi_write_png_to_mem(px.data(), int(kSize * 4), int(kSize), int(kSize), 4, &stbLen);
                     if (!out) std::abort();
                     std::free(out);
                   }});
  steps.push_back({"encodePNGOnOneCore", [&] {
                     if (!encodePNGOnOneCore(px, kSize, kSize, one)) std::abort();
                   }});
  steps.push_back({"encodePNGToMemory, every core", [&] {
                     if (!encodePNGToMemory(px, kSize, kSize, all)) std::abort();
                   }});
  interleave(steps, rounds);
  std::printf("%s %ux%u: bytes stb %d (%.1f%%), one core %zu (%.1f%%), every core %zu (%.1f%%)\n", kKinds[kind], kSize,
              kSize, stbLen, share(size_t(stbLen)), one.size(), share(one.size()), all.size(), share(all.size()));
  for (const Step &s : steps) printSamples(s.name, s.ms);
  printRatio(steps[0], steps[1]);
  printRatio(steps[1], steps[2]);
  std::fflush(stdout);
}

void levels(int kind, int rounds) {
  const std::vector<uint8_t> px = benchImage(kind, kSize, kSize);
  const int kLevels[] = {1, 2, 3, 4, 6, kPngDeflateLevelFromRows};
  std::vector<std::vector<uint8_t>> out(std::size(kLevels));
  std::vector<Step> steps;
  for (size_t i = 0; i < std::size(kLevels); i++)
    steps.push_back({kLevels[i] < 0 ? "chosen from the rows" : "level " + std::to_string(kLevels[i]), [&, i] {
                       if (!encodePNGToMemoryAtLevel(px, kSize, kSize, kLevels[i], out[i])) std::abort();
                     }});
  interleave(steps, rounds);
  std::vector<uint8_t> rows((size_t(kSize) * 4 + 1) * kSize);
  std::vector<signed char> line(size_t(kSize) * 4);
  filterPngRows(px.data(), int(kSize), int(kSize), 4, 0, int(kSize), rows.data(), line.data());
  std::printf("%s, libdeflate levels on one core (the rows choose level %d)\n", kKinds[kind],
              pngDeflateLevelFor(rows.data(), rows.size()));
  for (size_t i = 0; i < steps.size(); i++) {
    printSamples(steps[i].name, steps[i].ms);
    std::printf("    %zu bytes (%.1f%%)\n", out[i].size(), share(out[i].size()));
  }
  for (size_t i = 1; i < steps.size(); i++) printRatio(steps[i], steps[0]);
  std::fflush(stdout);
}

// stb_image_write's own filter loop, as stbi_write_png_to_mem runs it.
void stbFilterRows(const uint8_t *pixels, int width, int height, int n, uint8_t *out, signed char *line) {
  auto *px = const_cast<unsigned char *>(pixels);
  const int rowBytes = width * n;
  for (int j = 0; j < height; ++j, out += rowBytes + 1) {
    int best = 0, bestVal = 0x7fffffff, f;
    for (f = 0; f < 5; f++) {
      stbiw__encode_png_line(px, rowBytes, width, height, j, n, f, line);
      int est = 0;
      for (int i = 0; i < rowBytes; ++i) est += std::abs(int(line[i]));
      if (est < bestVal) {
        bestVal = est;
        best = f;
      }
    }
    if (f != best) stbiw__encode_png_line(px, rowBytes, width, height, j, n, best, line);
    out[0] = uint8_t(best);
    std::memcpy(out + 1, line, size_t(rowBytes));
  }
}

void filterStep(int kind, int rounds) {
  const std::vector<uint8_t> px = benchImage(kind, kSize, kSize);
  const int w = int(kSize), h = int(kSize);
  const size_t rawSize = (size_t(w) * 4 + 1) * size_t(h);
  std::vector<uint8_t> stbRows(rawSize), ownRows(rawSize);
  std::unique_ptr<signed char[]> line(new signed char[size_t(w) * 4]);
  std::vector<Step> steps;
  steps.push_back({"stb's filter choice, one core", [&] { stbFilterRows(px.data(), w, h, 4, stbRows.data(), line.get()); }});
  steps.push_back({"filterPngRows, one core", [&] {
                     filterPngRows(px.data(), w, h, 4, 0, h, ownRows.data(), line.get());
                   }});
  interleave(steps, rounds);
  if (stbRows != ownRows) {
    std::fprintf(stderr, "%s: filterPngRows differs from stb's rows\n", kKinds[kind]);
    std::exit(1);
  }
  std::printf("%s, row filter step alone (the same %zu bytes on both sides)\n", kKinds[kind], rawSize);
  for (const Step &s : steps) printSamples(s.name, s.ms);
  printRatio(steps[1], steps[0]);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  platform::keepFreedMemoryForReuse();  // as the service runs
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  printLoad();
  std::printf("cores: %u, rounds: %d\n", std::thread::hardware_concurrency(), rounds);
  imagingWorkers();  // threads started before timing, as after a first preview
  for (int kind = 0; kind < 3; kind++) encoders(kind, rounds);
  for (int kind = 0; kind < 3; kind++) levels(kind, std::max(3, rounds / 2));
  for (int kind = 0; kind < 3; kind++) filterStep(kind, rounds);
  printLoad();
  return 0;
}
