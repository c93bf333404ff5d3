// The PNG encoder's parts behind encodePng, open to the unit tests and the
// benchmarks (and to the encoder's own files); the rooms include
// image_encoding.h alone. The encoders: one core (png_one_core.cpp), strips on
// a worker pool (png_strips.cpp), the strips streamed (png_stream.cpp), and
// the PNG container all three write (png_container.cpp); the readback
// conversion and channel rules in readback_conversion.cpp; which of the
// encoders an image takes in image_encoding.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/image_encoding.h"

class WorkerPool;

// The deflate levels behind the PNG writer (see bench/png_encode_bench.cpp):
// level 1, or level 2 for rows that filter to nearly all zero bytes, chosen
// per image on one core and per strip by pngDeflateLevelFor.
constexpr int kPngDeflateLevel = 1;
constexpr int kPngSmoothDeflateLevel = 2;
// In place of a level: the one pngDeflateLevelFor chooses from the rows.
constexpr int kPngDeflateLevelFromRows = -1;
// The level for these filtered rows (a filter type byte before each row).
int pngDeflateLevelFor(const uint8_t *filtered, size_t size);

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
// On one core at another deflate level (0 to 12, or kPngDeflateLevelFromRows),
// for measuring the choice of level.
bool encodePNGToMemoryAtLevel(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                              int deflateLevel, std::vector<uint8_t> &png);

// Tightly packed RGB (row stride width x 3) to PNG, appended to png (callers pass
// it empty). False when the encoder fails or size is less than width x height x 3.
// Large images go to the workers as encodePNGToMemory's do.
bool encodeRGBToPNG(const uint8_t *rgb, size_t size, uint32_t width, uint32_t height, std::vector<uint8_t> &png);

// Starts encoding rgba (width x height x 4 bytes, kept by the stream) on the
// pool, in the strips encodePNGInStrips makes: the same bytes. Null when the
// image does not fit the encoder or a buffer cannot be had.
std::unique_ptr<PngStream> startPNGStream(std::vector<uint8_t> rgba, uint32_t width, uint32_t height,
                                          WorkerPool &pool);
// The same with the rows made by makeBand as PngImage::bands takes it;
// makeBand keeps whatever it reads, and a band it makes short is padded with
// zero bytes.
std::unique_ptr<PngStream> startPNGStreamFromBands(uint32_t width, uint32_t height, BandMaker makeBand,
                                                   WorkerPool &pool);

// Grey image (v, v, v, 255) of one channel (0 to 3) of every whole pixel; any
// other channel leaves the buffer as it is.
void applyChannelExtractToRGBA(std::vector<uint8_t> &rgba, int channel);

// The alpha of an RGBA readback of a colour texture shown without a channel:
// 255 (as every preview reads it) or the one read back.
enum class ReadbackAlpha {
  Opaque,
  Kept
};

// A readback of an output (RGBA8 or RGB8 rows) to width x height RGBA pixels,
// with the requested channel applied. False only for fewer than 3 bytes a pixel.
bool convertReadbackToRGBA(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, PixelReading reading,
                           std::vector<uint8_t> &rgba, ReadbackAlpha alpha = ReadbackAlpha::Opaque);
// Rows y0 to y1 of it, converted as the whole is.
bool convertReadbackRowsToRGBA(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, uint32_t y0,
                               uint32_t y1, PixelReading reading, ReadbackAlpha alpha, std::vector<uint8_t> &rgba);

// convertReadbackToRGBA and encodePNGToMemory in one: large images are converted
// strip by strip on the encoding threads. False when either would fail.
bool encodeReadbackToPNG(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, PixelReading reading,
                         std::vector<uint8_t> &png, ReadbackAlpha alpha = ReadbackAlpha::Opaque);
