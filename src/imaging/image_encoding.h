// PNG encoding of 8-bit pixel buffers in memory, and the channel rules the
// preview paths share. Pixel buffers are rows from the top, RGBA (R first) or
// RGB, each row right after the previous one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "replay/rdcarray.h"

// The libdeflate level behind the PNG writer (see bench/png_encode_bench.cpp).
constexpr int kPngDeflateLevel = 1;

class WorkerPool;

// Images of at least this many pixels are encoded on all cores.
constexpr uint64_t kParallelPngMinPixels = 512 * 512;

// RGBA to PNG. rgba must hold at least width x height x 4 bytes. Empties png
// first; on failure png stays empty. Large images are encoded in strips on the
// imaging room's workers (same pixels, slightly different deflate bytes).
bool encodePNGToMemory(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                       std::vector<uint8_t> &png);
// Always on the calling thread alone, whatever the size.
bool encodePNGOnOneCore(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                        std::vector<uint8_t> &png);
// Always in strips on the given pool, whatever the size.
bool encodePNGInStrips(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height, WorkerPool &pool,
                       std::vector<uint8_t> &png);
// On one core at another deflate level, for measuring the choice of kPngDeflateLevel.
bool encodePNGToMemoryAtLevel(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                              int deflateLevel, std::vector<uint8_t> &png);

// Tightly packed RGB (row stride width x 3) to PNG, appended to png (callers pass
// it empty). False when the encoder fails or size is less than width x height x 3.
// Large images go to the workers as encodePNGToMemory's do.
bool encodeRGBToPNG(const uint8_t *rgb, size_t size, uint32_t width, uint32_t height, std::vector<uint8_t> &png);

// RGBA to PNG with the rows made on the encoding threads: makeBand(y0, y1, band)
// fills band with rows y0 to y1 (exclusive) of the image, width x 4 bytes each.
// It is called from several threads at once, for bands that overlap by a row,
// and must give the same bytes for a row each time. Empties png first.
bool encodePNGFromBands(uint32_t width, uint32_t height,
                        const std::function<void(uint32_t y0, uint32_t y1, std::vector<uint8_t> &band)> &makeBand,
                        std::vector<uint8_t> &png);

// Rows y0 to y1 (exclusive) of a readback of width x height, converted as
// convertReadbackToRGBA converts the whole.
bool convertReadbackRowsToRGBA(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, uint32_t y0,
                               uint32_t y1, bool isDepth, int channel, bool keepAlpha, std::vector<uint8_t> &rgba);

// convertReadbackToRGBA and encodePNGToMemory in one: large images are converted
// strip by strip on the encoding threads. False when either would fail.
bool encodeReadbackToPNG(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, bool isDepth,
                         int channel, bool keepAlpha, std::vector<uint8_t> &png);

// Appends the base64 text of a PNG to out; large ones are written in pieces on
// the imaging room's workers.
void appendPNGBase64(const std::vector<uint8_t> &png, std::string &out);

// Grey image (v, v, v, 255) of one channel (0 to 3) of every whole pixel; any
// other channel leaves the buffer as it is.
void applyChannelExtractToRGBA(std::vector<uint8_t> &rgba, int channel);

// The channel switches of a texture display for a requested channel.
struct DisplayChannelMask {
  bool red = false;
  bool green = false;
  bool blue = false;
  bool alpha = false;
};
DisplayChannelMask displayChannelMask(int channel, bool isDepth);

// A readback of an output (RGBA8 or RGB8 rows) to width x height RGBA pixels,
// with the requested channel applied. False only for fewer than 3 bytes a pixel.
bool convertReadbackToRGBA(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height,
                           bool isDepth, int channel, bool keepAlpha, std::vector<uint8_t> &rgba);
inline bool convertReadbackToRGBA(const bytebuf &bytes, uint32_t width, uint32_t height, bool isDepth,
                                  int channel, bool keepAlpha, std::vector<uint8_t> &rgba) {
  return convertReadbackToRGBA(bytes.data(), bytes.size(), width, height, isDepth, channel, keepAlpha,
                               rgba);
}
