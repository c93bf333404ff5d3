// The check of what the texture preview reads back from the library's saving:
// only a whole PNG counts, not a file a full disk cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/image_encoding_detail.h"
#include "imaging/png_container.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes wholePng() {
  Bytes rgba(size_t(8) * 8 * 4, 0x5A), png;
  EXPECT_TRUE(encodePNGToMemory(rgba, 8, 8, png));
  return png;
}

}  // namespace

TEST(SavedPng, OnlyAWholeFileIsAPng) {
  const Bytes png = wholePng();
  ASSERT_GT(png.size(), 33u);
  auto cut = [&](size_t n) { return Bytes(png.begin(), png.begin() + std::ptrdiff_t(n)); };
  Bytes badSignature = png, badEnd = png, trailing = png;
  badSignature[1] = 'p';
  badEnd[png.size() - 5] = 'e';
  trailing.push_back(0);
  struct Case {
    std::string name;
    Bytes bytes;
    bool whole;
  } cases[] = {
      {"whole", png, true},
      {"empty", {}, false},
      {"the signature alone", cut(8), false},
      {"the signature and header", cut(33), false},
      {"all but the last byte", cut(png.size() - 1), false},
      {"all but the end chunk", cut(png.size() - 12), false},
      {"another signature", badSignature, false},
      {"another last chunk", badEnd, false},
      {"a byte after the end", trailing, false},
  };
  for (const Case &c : cases) EXPECT_EQ(isWholePng(c.bytes), c.whole) << c.name;
}
