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

#include "image_decode.h"
#include "session.h"

namespace tavrix_test {

// Decoded here always to RGBA: four bytes a pixel.
using Image = DecodedImage;

std::string toBase64(const std::vector<uint8_t> &bytes);

Image decodeImage(const std::vector<uint8_t> &file);
Image decodeImageFile(const std::string &path);
// The PNG of a reply's result.base64, checked to be a PNG.
Image decodeReplyPng(const nlohmann::json &reply);

// An RGBA8 test image whose every pixel differs: (x*7, y*11, x+y*3, 200 - x) mod 256.
std::vector<uint8_t> testPixels(int width, int height);
// A texture's "pixels" member: these RGBA8 bytes.
nlohmann::json pixelsOf(const std::vector<uint8_t> &rgba);

// A texture record of a test capture: RGBA8 unless a format is given.
nlohmann::json rgba8Format();
nlohmann::json texture(uint64_t id, int width, int height, nlohmann::json extra = nlohmann::json::object());

// A capture with two draws (events 3 and 12) and these textures; extra members
// are merged in (an "actions" member replaces the draws).
nlohmann::json imagingCapture(nlohmann::json textures, nlohmann::json extra = nlohmann::json::object());

// Compares two RGBA images pixel by pixel; the first difference as a message.
::testing::AssertionResult samePixels(const Image &img, int width, int height, const std::vector<uint8_t> &rgba);
// The pixels with every alpha byte 255.
std::vector<uint8_t> opaque(std::vector<uint8_t> rgba);
// The grey image (v, v, v, 255) of one channel.
std::vector<uint8_t> grey(const std::vector<uint8_t> &rgba, int channel);

// The path the library's last SaveTexture wrote to, as its trace line gives it
// (the service's spelling: localPathOf finds it here); empty when it saved
// nothing. For the Windows build this is how a test finds the private
// temporary directory, which wine places in the prefix's own temporary folder
// whatever TMPDIR says.
std::string savedTexturePath(const LibraryDir &lib);

// The stand-in's trace lines of a preview's outputs against those expected
// when the service has its hidden window (each "system=win32"). The Windows
// build falls back to a headless output of the same size when the system
// refuses the window, and tries again on the next preview, so there an
// expected win32 line may be that headless one until a window was made once;
// after it every one is win32 (the window is kept). Every other line is exact.
::testing::AssertionResult outputsFollowTheWindow(const std::vector<std::string> &traced,
                                                  const std::vector<std::string> &withWindow);

}  // namespace tavrix_test
