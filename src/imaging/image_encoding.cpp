// Which encoder an image takes: large ones the strips on the imaging room's
// workers (a large RGBA image for a reply their stream), others one core; the
// previews' images and what they are encoded from.
#include "imaging/image_encoding.h"

#include <algorithm>
#include <utility>

#include "core/convert.h"
#include "imaging/image_encoding_detail.h"
#include "imaging/imaging_workers.h"
#include "imaging/png_parts.h"

namespace {

// Whether the image is large enough for the strips.
bool takesStrips(uint32_t width, uint32_t height) {
  // Both conditions must hold. A very wide image with fewer than 32 rows passes isLarge but still
  // goes to one core.
  return uint64_t(width) * height >= kParallelPngMinPixels && height >= 32;
}

bool encode(const RowSource &source, uint32_t width, uint32_t height, int n, WorkerPool *pool,
            std::vector<uint8_t> &png) {
  // Without a pool, every image is encoded on one core, whatever its size.
  if (pool && takesStrips(width, height)) return encodeInStrips(source, width, height, n, *pool, png);
  return encodeOnOneCore(source, width, height, n, png);
}

bool encode(const uint8_t *pixels, uint32_t width, uint32_t height, int n, WorkerPool *pool,
            std::vector<uint8_t> &png) {
  // Direct pixels travel in a RowSource with an empty band maker.
  return encode(RowSource{pixels, {}}, width, height, n, pool, png);
}

// isLarge looks only at the pixel count and decides whether the workers are offered at all;
// takesStrips then decides whether they are used.
bool isLarge(uint32_t width, uint32_t height) { return uint64_t(width) * height >= kParallelPngMinPixels; }

// The rows of a readback converted as convertReadbackToRGBA converts the whole.
BandMaker readbackBands(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, PixelReading reading,
                        ReadbackAlpha alpha) {
  // The lambda captures the bytes pointer and size, not the buffer, so the caller must keep the
  // bytes alive for as long as bands are made.
  return [=](uint32_t y0, uint32_t y1, std::vector<uint8_t> &band) {
    convertReadbackRowsToRGBA(bytes, size, width, height, y0, y1, reading, alpha, band);
  };
}

// RGBA to PNG with the rows made on the encoding threads by makeBand, as
// PngImage::bands takes it. Empties png first.
bool encodePNGFromBands(uint32_t width, uint32_t height, const BandMaker &makeBand, std::vector<uint8_t> &png) {
  png.clear();
  // The encoder check uses 4 bytes a pixel because every band is RGBA.
  if (!fitsEncoder(width, height, 4)) return false;
  const bool ok = encode(RowSource{nullptr, makeBand}, width, height, 4,
                         isLarge(width, height) ? &imagingWorkers() : nullptr, png);
  // A failed encode leaves png empty instead of holding partial output.
  if (!ok) png.clear();
  return ok;
}

}  // namespace

bool encodePNGToMemory(const std::vector<uint8_t> &rgba, uint32_t width, uint32_t height,
                       std::vector<uint8_t> &png) {
  png.clear();
  if (!fitsEncoder(width, height, 4)) return false;
  if (rgba.size() < size_t(width) * height * 4) return false;
  const bool ok = encode(rgba.data(), width, height, 4, isLarge(width, height) ? &imagingWorkers() : nullptr, png);
  if (!ok) png.clear();
  return ok;
}

bool encodeRGBToPNG(const uint8_t *rgb, size_t size, uint32_t width, uint32_t height, std::vector<uint8_t> &png) {
  if (!fitsEncoder(width, height, 3)) return false;
  if (size < size_t(width) * height * 3) return false;
  return encode(rgb, width, height, 3, isLarge(width, height) ? &imagingWorkers() : nullptr, png);
}

bool encodeReadbackToPNG(const uint8_t *bytes, size_t size, uint32_t width, uint32_t height, PixelReading reading,
                         std::vector<uint8_t> &png, ReadbackAlpha alpha) {
  png.clear();
  // A readback must hold at least 3 bytes a pixel, checked in 64 bits: for example, 100 by 50
  // needs 15000 bytes.
  if (uint64_t(size) < 3 * uint64_t(width) * height) return false;
  return encodePNGFromBands(width, height, readbackBands(bytes, size, width, height, reading, alpha), png);
}

PixelBytes::PixelBytes(std::vector<uint8_t> bytes) {
  // The pointer is taken after the bytes have moved into the shared copy, so it stays valid as
  // long as any PixelBytes sharing m_keep is alive.
  auto kept = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  m_data = kept->data();
  m_size = kept->size();
  m_keep = std::move(kept);
}

PixelBytes::PixelBytes(bytebuf bytes) {
  auto kept = std::make_shared<const bytebuf>(std::move(bytes));
  m_data = kept->data();
  m_size = kept->size();
  m_keep = std::move(kept);
}

PngImage PngImage::converted(PixelBytes pixels, uint32_t width, uint32_t height, PixelReading reading) {
  PngImage image;
  image.m_kind = Kind::Converted;
  image.m_width = width;
  image.m_height = height;
  image.m_pixels = std::move(pixels);
  image.m_reading = reading;
  return image;
}

PngImage PngImage::rgb(PixelBytes pixels, uint32_t width, uint32_t height) {
  PngImage image;
  image.m_kind = Kind::RGB;
  image.m_width = width;
  image.m_height = height;
  image.m_pixels = std::move(pixels);
  return image;
}

PngImage PngImage::bands(uint32_t width, uint32_t height, BandMaker makeBand) {
  PngImage image;
  image.m_width = width;
  image.m_height = height;
  image.m_makeBand = std::move(makeBand);
  return image;
}

bool encodePng(PngImage image, ReplyPng &png) {
  // png starts empty, so both its bytes and its stream are empty if any path below fails.
  png = ReplyPng();
  const uint32_t width = image.m_width, height = image.m_height;
  if (image.m_kind == PngImage::Kind::RGB)
    return encodeRGBToPNG(image.m_pixels->data(), image.m_pixels->size(), width, height, png.bytes);
  BandMaker makeBand = std::move(image.m_makeBand);
  if (image.m_kind == PngImage::Kind::Converted) {
    // The pixels are moved into a local here so that the lambda below can hold a copy that shares
    // the buffer.
    const PixelBytes pixels = std::move(*image.m_pixels);
    if (uint64_t(pixels.size()) < 3 * uint64_t(width) * height) return false;
    if (!takesStrips(width, height))
      return encodeReadbackToPNG(pixels.data(), pixels.size(), width, height, image.m_reading, png.bytes);
    // The stream outlives the caller's pixels: its rows keep them.
    BandMaker rows =
        readbackBands(pixels.data(), pixels.size(), width, height, image.m_reading, ReadbackAlpha::Opaque);
    makeBand = [pixels, rows = std::move(rows)](uint32_t y0, uint32_t y1, std::vector<uint8_t> &band) {
      rows(y0, y1, band);
    };
  }
  // A small image from bands is encoded now into png.bytes; a large one gets a stream that makes
  // its rows while the reply is written.
  if (!takesStrips(width, height)) return encodePNGFromBands(width, height, makeBand, png.bytes);
  png.stream = startPNGStreamFromBands(width, height, std::move(makeBand), imagingWorkers());
  return png.stream != nullptr;
}

void appendPNGBase64(const std::vector<uint8_t> &png, std::string &out) {
  // The piece size is a multiple of 3, so every piece but the last encodes to whole 4-character
  // groups with no padding: 786432 bytes become exactly 1048576 characters.
  constexpr size_t kPiece = 3 << 18;  // 768 KiB of bytes, 1 MiB of text
  // Anything under two pieces, 1572864 bytes, is appended on the calling thread.
  if (png.size() < 2 * kPiece) return base64Append(png.data(), png.size(), out);
  // The length includes padding: for example, 10 bytes give (10 + 2) / 3 * 4 = 16 characters.
  const size_t at = out.size(), length = (png.size() + 2) / 3 * 4;
  auto write = [&](char *text) {
    // For example, 2000000 bytes make 3 pieces. The last piece is 427136 bytes and is written at
    // text offset 1572864 / 3 * 4 = 2097152.
    imagingWorkers().forEach((png.size() + kPiece - 1) / kPiece, [&](size_t i) {
      const size_t from = i * kPiece;
      base64Into(png.data() + from, std::min(kPiece, png.size() - from), text + from / 3 * 4);
    });
  };
  // out is resized before the workers start, so each worker writes its own range of the final
  // buffer, and no reallocation moves it mid-write.
  out.resize(at + length);
  write(out.data() + at);
}
