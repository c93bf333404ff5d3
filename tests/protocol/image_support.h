// Images in the protocol tests: decoding the PNGs (and other files) replies and
// the stand-in produce, and building the pixel content of test captures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service_client.h"

namespace tavrix_test {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;           // as stored in the file
  std::vector<uint8_t> rgba;  // always 4 bytes a pixel
  bool ok() const { return width > 0; }
  const uint8_t *at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

std::string toBase64(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> fromBase64(const std::string &text);

Image decodeImage(const std::vector<uint8_t> &file);
Image decodeImageFile(const std::string &path);
// The PNG of a reply's result.base64, checked to be a PNG.
Image decodeReplyPng(const nlohmann::json &reply);

// An RGBA8 test image whose every pixel differs: (x*7, y*11, x+y*3, 200 - x) mod 256.
std::vector<uint8_t> testPixels(int width, int height);

// A texture record of a test capture: RGBA8 unless a format is given.
nlohmann::json rgba8Format();
nlohmann::json texture(uint64_t id, int width, int height, nlohmann::json extra = nlohmann::json::object());

// A capture with two draws (events 3 and 12) and these textures; extra members
// are merged in (an "actions" member replaces the draws).
nlohmann::json imagingCapture(nlohmann::json textures, nlohmann::json extra = nlohmann::json::object());

// A service bound to the stand-in with a capture open and its replay started.
// The service's TMPDIR is the "tmp" directory of the library folder, or the
// path given.
class ReplaySession {
 public:
  explicit ReplaySession(const nlohmann::json &capture, const std::string &tmpdir = {});
  // Sessions whose replays start at the same time: each start waits for the
  // service's 5-second watchdog step, so a table of captures pays it once.
  static std::vector<std::unique_ptr<ReplaySession>> startAll(const std::vector<nlohmann::json> &captures);
  LibraryDir lib;
  std::filesystem::path tmp;
  std::unique_ptr<ServiceClient> svc;
  nlohmann::json request(const std::string &method, const nlohmann::json &params = nlohmann::json::object()) {
    return svc->request(method, params);
  }
  // The trace lines that start with prefix, or every line for an empty prefix.
  std::vector<std::string> trace(const std::string &prefix = {}) const { return lib.traceMatching(prefix); }

 private:
  ReplaySession(const nlohmann::json &capture, const std::string &tmpdir, bool wait);
  void awaitReplay();
};

// One session per case, all started together; makeCapture gives a case's capture.
template <typename Cases, typename MakeCapture>
std::vector<std::unique_ptr<ReplaySession>> startEach(const Cases &cases, MakeCapture makeCapture) {
  std::vector<nlohmann::json> captures;
  for (const auto &c : cases) captures.push_back(makeCapture(c));
  return ReplaySession::startAll(captures);
}

// Compares two RGBA images pixel by pixel; the first difference as a message.
::testing::AssertionResult samePixels(const Image &img, int width, int height, const std::vector<uint8_t> &rgba);
// The pixels with every alpha byte 255.
std::vector<uint8_t> opaque(std::vector<uint8_t> rgba);
// The grey image (v, v, v, 255) of one channel.
std::vector<uint8_t> grey(const std::vector<uint8_t> &rgba, int channel);

}  // namespace tavrix_test
