// PNG encoding of 8-bit pixel buffers in memory, and the channel rules the
// preview paths share. Pixel buffers are rows from the top, RGBA (R first) or
// RGB, each row right after the previous one. The previews encode through
// encodePng alone; the encoders before it are its parts, open to the unit tests
// and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Fills band with rows y0 to y1 (exclusive) of an image, width x 4 bytes each.
using BandMaker = std::function<void(uint32_t y0, uint32_t y1, std::vector<uint8_t> &band)>;

// RGBA to PNG with the rows made on the encoding threads by makeBand. It is
// called from several threads at once, for bands that overlap by a row, and
// must give the same bytes for a row each time. Empties png first.
bool encodePNGFromBands(uint32_t width, uint32_t height, const BandMaker &makeBand, std::vector<uint8_t> &png);

// Rows y0 to y1 (exclusive) of a readback of width x height, converted as
// convertReadbackToRGBA converts the whole.
bool convertReadbackRowsToRGBA(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, uint32_t y0,
                               uint32_t y1, bool isDepth, int channel, bool keepAlpha, std::vector<uint8_t> &rgba);

// convertReadbackToRGBA and encodePNGToMemory in one: large images are converted
// strip by strip on the encoding threads. False when either would fail.
bool encodeReadbackToPNG(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, bool isDepth,
                         int channel, bool keepAlpha, std::vector<uint8_t> &png);

// A PNG being encoded in strips on a worker pool and handed on while a reply is
// written: one IDAT chunk a strip, each as soon as it and all before it are
// done. Everything the encoding needs is made before it starts, so a started
// stream cannot fail. Request thread only; the destructor waits for the strips
// still running.
class PngStream {
 public:
  struct Impl;
  explicit PngStream(std::unique_ptr<Impl> impl);
  ~PngStream();
  PngStream(const PngStream &) = delete;
  PngStream &operator=(const PngStream &) = delete;

  // Hands the PNG's base64 text to sink in pieces, in order, running the
  // queued strips while none is ready: the signature and header with the first
  // strip's chunk, a piece for each further strip, then the end. Once only.
  // Returns the PNG's size in bytes.
  uint64_t writeBase64(const std::function<void(std::string_view)> &sink);

 private:
  std::unique_ptr<Impl> m_impl;
};

// Starts encoding rgba (width x height x 4 bytes, kept by the stream) on the
// pool, in the strips encodePNGInStrips makes: the same bytes. Null when the
// image does not fit the encoder or a buffer cannot be had.
std::unique_ptr<PngStream> startPNGStream(std::vector<uint8_t> rgba, uint32_t width, uint32_t height,
                                          WorkerPool &pool);
// The same with the rows made by makeBand as encodePNGFromBands takes it;
// makeBand keeps whatever it reads, and a band it makes short is padded with
// zero bytes.
std::unique_ptr<PngStream> startPNGStreamFromBands(uint32_t width, uint32_t height, BandMaker makeBand,
                                                   WorkerPool &pool);

// A PNG for a reply: its bytes or, for an image large enough for the strips, its stream.
struct ReplyPng {
  std::vector<uint8_t> bytes;
  std::shared_ptr<PngStream> stream;
  bool empty() const { return !stream && bytes.empty(); }
};

// The bytes an image is made from, kept for as long as its encoding runs: a
// vector, or a library array (released where the last holder lets it go, so on
// the request thread).
class PixelBytes {
 public:
  PixelBytes(std::vector<uint8_t> bytes);  // NOLINT: either container converts
  PixelBytes(bytebuf bytes);               // NOLINT
  const uint8_t *data() const { return m_data; }
  size_t size() const { return m_size; }

 private:
  std::shared_ptr<const void> m_keep;
  const uint8_t *m_data = nullptr;
  size_t m_size = 0;
};

// An image to encode, width by height, made in one of three ways.
class PngImage {
 public:
  // Pixels as convertReadbackToRGBA takes them (RGBA8 or RGB8 rows), converted
  // with the requested channel: on the encoding threads for a large image.
  static PngImage converted(PixelBytes pixels, uint32_t width, uint32_t height, bool isDepth, int channel,
                            bool keepAlpha);
  // Tightly packed RGB rows (the first width x height x 3 bytes), encoded as RGB.
  static PngImage rgb(PixelBytes pixels, uint32_t width, uint32_t height);
  // RGBA rows made by makeBand, as encodePNGFromBands takes it.
  static PngImage bands(uint32_t width, uint32_t height, BandMaker makeBand);

 private:
  friend bool encodePng(PngImage image, ReplyPng &png);
  enum class Kind {
    Converted,
    RGB,
    Bands
  };
  Kind m_kind = Kind::Bands;
  uint32_t m_width = 0, m_height = 0;
  std::optional<PixelBytes> m_pixels;
  bool m_isDepth = false;
  int m_channel = -1;
  bool m_keepAlpha = false;
  BandMaker m_makeBand;
};

// The one way the previews encode: a large RGBA image becomes a stream on the
// imaging room's workers, any other image its bytes (RGB ones encoded on all
// cores when large). False when the image cannot be encoded (fewer pixel bytes
// than it needs included); png is empty then.
bool encodePng(PngImage image, ReplyPng &png);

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
