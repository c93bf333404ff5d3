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

}  // namespace tavrix_test
