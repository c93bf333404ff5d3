// decodeAstcBlock over astcenc. astcenc decodes invalid blocks, and in its LDR
// profiles HDR ones, to its error colour instead of reporting them; both are
// looked for first and refused, which is the contract the callers rely on.
#include "imaging/astc_decode.h"

#define ASTCENC_DYNAMIC_LIBRARY
#include <astcenc.h>

#include <map>
#include <tuple>

namespace {

bool isFootprint(int w, int h) {
  for (const AstcFootprint &f : kAstcFootprints)
    if (f.w == w && f.h == h) return true;
  return false;
}

// One decode-only context per footprint and profile, for the process's life:
// building one sets up tables that are worth keeping. Request thread only.
astcenc_context *contextFor(int w, int h, bool srgb) {
  struct Holder {
    std::map<std::tuple<int, int, bool>, astcenc_context *> contexts;
    ~Holder() {
      for (auto &entry : contexts)
        if (entry.second) astcenc_context_free(entry.second);
    }
  };
  static Holder holder;
  auto key = std::make_tuple(w, h, srgb);
  auto it = holder.contexts.find(key);
  if (it != holder.contexts.end()) return it->second;
  astcenc_config config{};
  astcenc_context *ctx = nullptr;
  if (astcenc_config_init(srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR, unsigned(w), unsigned(h), 1,
                          ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config) != ASTCENC_SUCCESS ||
      astcenc_context_alloc(&config, 1, &ctx) != ASTCENC_SUCCESS)
    ctx = nullptr;
  holder.contexts[key] = ctx;
  return ctx;
}

bool usesHdrEndpoints(const astcenc_block_info &info) {
  for (unsigned p = 0; p < info.partition_count && p < 4; p++) {
    switch (info.color_endpoint_modes[p]) {
      // clang-format off
      case 2: case 3: case 7: case 11: case 14: case 15:
        // clang-format on
        return true;
      default:
        break;
    }
  }
  return false;
}

// A void-extent (constant colour) block: block mode 0x1FC in the low 9 bits;
// bit 9 marks its colour as HDR.
bool isHdrVoidExtent(const uint8_t *src) {
  unsigned bits = unsigned(src[0]) | (unsigned(src[1]) << 8);
  return (bits & 0x1FF) == 0x1FC && (bits & 0x200) != 0;
}

}  // namespace

bool astcDecoderBuilt() { return true; }

bool decodeAstcBlock(uint8_t *dst, const uint8_t *src, bool isSRGB, int blockWidth, int blockHeight) {
  if (!isFootprint(blockWidth, blockHeight)) return false;
  astcenc_context *ctx = contextFor(blockWidth, blockHeight, isSRGB);
  if (!ctx) return false;

  if (isHdrVoidExtent(src)) return false;
  astcenc_block_info info{};
  if (astcenc_get_block_info(ctx, src, &info) != ASTCENC_SUCCESS) return false;
  if (info.is_error_block || usesHdrEndpoints(info)) return false;

  void *slices[1] = {dst};
  astcenc_image image{};
  image.dim_x = unsigned(blockWidth);
  image.dim_y = unsigned(blockHeight);
  image.dim_z = 1;
  image.data_type = ASTCENC_TYPE_U8;
  image.data = slices;
  const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
  return astcenc_decompress_image(ctx, src, 16, &image, &swizzle, 0) == ASTCENC_SUCCESS;
}
