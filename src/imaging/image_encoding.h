// The previews' one way to a PNG, and the channel rules they share. Pixel
// buffers are rows from the top, RGBA (R first) or RGB, each row right after
// the previous one. A preview makes a PngImage, encodes it with encodePng and
// answers with pngReply (png_reply.h). The encoder's parts are open to the unit
// tests and the benchmarks through image_encoding_detail.h.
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

// How a readback of an output is read: as a depth texture or a colour one, and
// the requested channel (0 red, 1 green, 2 blue, 3 alpha; negative for all
// colour channels; above 3 as the rules below say).
struct PixelReading {
  bool depth = false;
  int channel = -1;
};

// Rows y0 to y1 (exclusive) of a readback (RGBA8 or RGB8 rows) of width x
// height made into RGBA pixels, with the requested channel applied and the
// alpha 255 unless a channel is shown. False for fewer than 3 bytes a pixel or
// rows outside the image.
bool convertReadbackRowsToRGBA(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, uint32_t y0,
                               uint32_t y1, PixelReading reading, std::vector<uint8_t> &rgba);

// Fills band with rows y0 to y1 (exclusive) of an image, width x 4 bytes each.
using BandMaker = std::function<void(uint32_t y0, uint32_t y1, std::vector<uint8_t> &band)>;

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
  // A readback (RGBA8 or RGB8 rows) converted as convertReadbackRowsToRGBA
  // converts it: on the encoding threads for a large image.
  static PngImage converted(PixelBytes pixels, uint32_t width, uint32_t height, PixelReading reading);
  // Tightly packed RGB rows (the first width x height x 3 bytes), encoded as RGB.
  static PngImage rgb(PixelBytes pixels, uint32_t width, uint32_t height);
  // RGBA rows made by makeBand, called from several threads at once for bands
  // that overlap by a row: it must give the same bytes for a row each time and
  // keep whatever it reads, since a stream may outlive the caller.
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
  PixelReading m_reading;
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
