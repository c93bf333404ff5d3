// The pixels of an image reply, for checking that two ways of getting a
// preview gave the same image.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace bench {

// The RGBA8 pixels of the PNG in the reply's result.base64, which must be
// size by size; std::runtime_error otherwise.
std::vector<uint8_t> pixelsOf(std::string_view reply, int size);

}  // namespace bench
