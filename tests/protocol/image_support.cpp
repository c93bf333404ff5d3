/*
 * Builds the synthetic captures the image tests feed the service, such as RGBA8 textures whose
 * pixels travel as base64. It also checks what the service sends back. Replies are decoded from
 * base64 PNG and compared pixel by pixel with expected data, which can be made opaque or reduced
 * to one channel in grey. The path of the library's last texture save is read from its trace
 * lines, and traced output lines are checked against those expected when a window exists.
 */
#include "image_support.h"

#include <fstream>
#include <iterator>

namespace tavrix_test {

// Uses the standard alphabet: each full 3 bytes form a 24-bit number split into four 6-bit
// indexes, high bits first. One leftover byte gives two characters and "==", two give three
// characters and "=". For example, bytes 'M','a' give 0x4D6100, indexes 19, 22, 4, and so "TWE=".
// Empty input gives an empty string.
std::string toBase64(const std::vector<uint8_t> &in) {
  static const char *kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t n = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    for (int k = 3; k >= 0; k--) out.push_back(kAlphabet[(n >> (6 * k)) & 63]);
  }
  if (i + 1 == in.size()) {
    uint32_t n = uint32_t(in[i]) << 16;
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    uint32_t n = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

Image decodeImage(const std::vector<uint8_t> &file) { return decodeImageBytes(file); }

Image decodeImageFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return decodeImage(bytes);
}

// Returns an empty Image when the reply has no result.base64, or when the decoded bytes are
// shorter than or do not start with the 8-byte PNG signature.
Image decodeReplyPng(const nlohmann::json &reply) {
  if (!reply.contains("result") || !reply["result"].contains("base64")) return Image();
  std::vector<uint8_t> bytes = base64Decode(reply["result"]["base64"].get<std::string>());
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return Image();
  return decodeImage(bytes);
}

// Writes row-major RGBA, and each value wraps modulo 256 through the uint8_t cast. For example,
// pixel (2,1) is 14, 11, 5, 198.
std::vector<uint8_t> testPixels(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 7);
      p[1] = uint8_t(y * 11);
      p[2] = uint8_t(x + y * 3);
      p[3] = uint8_t(200 - x);
    }
  return px;
}

nlohmann::json pixelsOf(const std::vector<uint8_t> &rgba) { return {{"rgba8", toBase64(rgba)}}; }

nlohmann::json rgba8Format() { return {{"type", 0}, {"compType", 2}, {"compCount", 4}, {"compByteWidth", 1}}; }

// Any key in extra replaces the default of the same name, including width, height or format.
nlohmann::json texture(uint64_t id, int width, int height, nlohmann::json extra) {
  nlohmann::json t = {{"id", id}, {"width", width}, {"height", height}, {"format", rgba8Format()}};
  for (auto it = extra.begin(); it != extra.end(); ++it) t[it.key()] = it.value();
  return t;
}

// The capture has two draw actions, at events 3 and 12. Keys in extra replace the top-level
// defaults, and keys the defaults lack are added.
nlohmann::json imagingCapture(nlohmann::json textures, nlohmann::json extra) {
  nlohmann::json c = {{"driver", "D3D11"},
                      {"actions", {{{"eventId", 3}, {"flags", 2}}, {{"eventId", 12}, {"flags", 2}}}},
                      {"resources", nlohmann::json::array()},
                      {"textures", std::move(textures)}};
  for (auto it = extra.begin(); it != extra.end(); ++it) c[it.key()] = it.value();
  return c;
}

namespace {
constexpr int kStartId = 900000;
}  // namespace

::testing::AssertionResult samePixels(const Image &img, int width, int height, const std::vector<uint8_t> &rgba) {
  // Checks in order: that an image exists, that its size matches, and then each pixel row-major
  // against rgba, 4 bytes per pixel. It reports only the first pixel that differs, with both
  // values.
  if (!img.ok()) return ::testing::AssertionFailure() << "no image";
  if (img.width != width || img.height != height)
    return ::testing::AssertionFailure() << "size " << img.width << "x" << img.height << ", expected " << width << "x"
                                         << height;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const uint8_t *a = img.at(x, y);
      const uint8_t *b = &rgba[(size_t(y) * width + x) * 4];
      if (!std::equal(a, a + 4, b))
        return ::testing::AssertionFailure()
               << "pixel (" << x << "," << y << ") is " << int(a[0]) << "," << int(a[1]) << "," << int(a[2]) << ","
               << int(a[3]) << ", expected " << int(b[0]) << "," << int(b[1]) << "," << int(b[2]) << "," << int(b[3]);
    }
  return ::testing::AssertionSuccess();
}

std::string savedTexturePath(const LibraryDir &lib) {
  const std::vector<std::string> saves = lib.traceMatching("SaveTexture ");
  if (saves.empty()) return {};
  const std::string &line = saves.back();
  // A save that holds or crashes after writing traces "SaveTexture wrote <path>"
  // first, and its full line only once it returns.
  const std::string wrote = "SaveTexture wrote ";
  // A held or crashed save leaves only the "wrote" line, whose path is everything after the
  // prefix.
  if (line.rfind(wrote, 0) == 0) return line.substr(wrote.size());
  // Otherwise the path lies between " path=" and the last " -> " in the full line.
  const size_t from = line.find(" path=") + 6, to = line.rfind(" -> ");
  return line.substr(from, to - from);
}

std::vector<uint8_t> opaque(std::vector<uint8_t> rgba) {
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// Each pixel's chosen channel goes to R, G and B, with alpha 255. For example, 14, 11, 5, 198 with
// channel 1 gives 11, 11, 11, 255. Bytes past the last whole pixel stay zero.
std::vector<uint8_t> grey(const std::vector<uint8_t> &rgba, int channel) {
  std::vector<uint8_t> out(rgba.size());
  for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    out[i] = out[i + 1] = out[i + 2] = rgba[i + size_t(channel)];
    out[i + 3] = 255;
  }
  return out;
}

::testing::AssertionResult outputsFollowTheWindow(const std::vector<std::string> &traced,
                                                  const std::vector<std::string> &withWindow) {
  auto listed = [](const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &l : lines) text += "\n  " + l;
    return text;
  };
  auto failure = [&](const std::string &why) {
    return ::testing::AssertionFailure() << why << "\ntraced:" << listed(traced) << "\nexpected with a window:"
                                         << listed(withWindow);
  };
  // Lines must match one for one. A traced line may differ from the expected one only by
  // "system=headless" in place of "system=win32".
  if (traced.size() != withWindow.size()) return failure("another count of lines");
  const std::string win32 = "system=win32", headless = "system=headless";
  // Set once a line matched with "system=win32". After that, a headless fallback fails, so
  // headless outputs may only come before the window is made, and only on the Windows build.
  bool windowMade = false;
  for (size_t i = 0; i < traced.size(); i++) {
    const std::string &expected = withWindow[i];
    const size_t at = expected.find(win32);
    if (traced[i] == expected) {
      windowMade = windowMade || at != std::string::npos;
      continue;
    }
    std::string fallback = expected;
    if (at != std::string::npos) fallback.replace(at, win32.size(), headless);
    if (at == std::string::npos || traced[i] != fallback)
      return failure("line " + std::to_string(i + 1) + " differs");
    if (!serviceIsWindowsBuild()) return failure("a headless output where the service has its window");
    if (windowMade) return failure("a headless output after the window was made");
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tavrix_test
