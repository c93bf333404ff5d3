/*
 * Parses the JSON reply, base64-decodes result.base64 and decodes the image, returning its pixels
 * only when the image is size by size.
 */
#include "preview_pixels.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "image_decode.h"
#include "text_helpers.h"

namespace bench {

std::vector<uint8_t> pixelsOf(std::string_view reply, int size) {
  const nlohmann::json parsed = nlohmann::json::parse(reply);
  tavrix_test::DecodedImage img =
      tavrix_test::decodeImageBytes(tavrix_test::base64Decode(parsed["result"]["base64"].get<std::string>()));
  if (!img.ok() || img.width != size || img.height != size) throw std::runtime_error("no preview pixels");
  return std::move(img.pixels);
}

}  // namespace bench
