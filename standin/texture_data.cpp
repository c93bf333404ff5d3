/*
 * Produces pixel data, raw texture bytes and saved image files for the replay's textures from
 * per-texture JSON knobs. TextureStore pairs each texture description with its knob object by
 * position. pixels() caches one RGBA8 buffer per id and mip, taken from a drawer callback, from
 * stored base64 or from a generated pattern; laidOutLevel() caches byte layouts of those levels.
 * textureData() returns zero-filled, ASTC or RGBA bytes, and save() encodes a level with
 * stb_image_write, a DDS header or no header at all. generation() drops the cached levels of drawn
 * textures when the drawer's version moves, and the look-ups call it before using their caches.
 */
#include "texture_data.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "capture.h"
#include "crash.h"
#include "host.h"
#include "standin.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace standin {

namespace {

// Levels larger than this are refused rather than allocated.
constexpr uint64_t kMaxLevelPixels = uint64_t(1) << 26;

struct Rgba {
  uint8_t c[4];
};

// Up to four array entries replace channels in order, and absent ones keep the fallback's: [255,
// 0] gives red 255 and green 0, with blue and alpha from the fallback. Each value is cast to
// uint8_t, so 256 becomes 0.
Rgba colourFrom(const json &knobs, const char *key, Rgba fallback) {
  auto it = knobs.find(key);
  if (it == knobs.end() || !it->is_array()) return fallback;
  Rgba out = fallback;
  for (size_t i = 0; i < 4 && i < it->size(); i++) out.c[i] = uint8_t((*it)[i].get<int>());
  return out;
}

// Advances the state in place and returns it; a state of zero stays zero for ever, hence the guard
// in generate.
uint32_t xorshift(uint32_t &s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Rounds to nearest, then clamps: -3.2 gives 0 and 254.6 gives 255.
uint8_t clampByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// A generated level: every pattern is a function of the position in the level,
// so smaller levels look like the larger ones.
void generate(const json &knobs, uint64_t textureId, uint32_t mip, uint32_t w, uint32_t h,
              std::vector<uint8_t> &out) {
  const std::string pattern = knobs.value("pattern", std::string("gradient"));
  // Without a seed knob, the low 32 bits of the texture id seed it, so textures differ from each
  // other.
  const uint32_t seed = knobs.value("seed", uint32_t(textureId));
  const int alpha = knobs.value("alpha", 255);
  const Rgba c1 = colourFrom(knobs, "color", Rgba{{255, 255, 255, 255}});
  const Rgba c2 = colourFrom(knobs, "color2", Rgba{{0, 0, 0, 255}});
  out.resize(size_t(w) * h * 4);
  uint8_t *p = out.data();
  // The seed is mixed by a multiply and an add. A result of zero is raised to 1, since xorshift
  // never leaves zero.
  uint32_t state = seed * 2654435761u + 1u;
  if (state == 0) state = 1;
  // The checker cell halves with each mip and stays at least 1, so cell 8 gives 8, 4, 2, 1, 1 for
  // mips 0 to 4. The shift is capped at 31 because shifting by 32 or more is undefined.
  const uint32_t cell = std::max(1u, knobs.value("cell", 8u) >> std::min(mip, 31u));
  std::vector<std::pair<double, double>> polygon;
  if (pattern == "polygon")
    for (const json &pt : knobs.value("points", json::array())) polygon.emplace_back(pt.at(0).get<double>(), pt.at(1).get<double>());
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++, p += 4) {
      if (pattern == "solid") {
        std::memcpy(p, c1.c, 4);
      } else if (pattern == "checker") {
        // With cell 8, texel (9, 3) lies in cell (1, 0). The odd sum gives color2.
        std::memcpy(p, (((x / cell) + (y / cell)) & 1) ? c2.c : c1.c, 4);
      } else if (pattern == "polygon") {
        // Even-odd test of the texel centre, in fractions of the level's size.
        const double fx = (x + 0.5) / w, fy = (y + 0.5) / h;
        bool in = false;
        // j trails i, starting at the last vertex, so each edge is visited once, the closing edge
        // included. With no points, i < 0 fails at once and every texel takes color2.
        for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
          const auto &a = polygon[i], &b = polygon[j];
          // A crossing counts when the edge straddles the line y = fy and meets it to the right of
          // fx. The straddle test also keeps the division away from horizontal edges.
          if ((a.second > fy) != (b.second > fy) && fx < (b.first - a.first) * (fy - a.second) / (b.second - a.second) + a.first)
            in = !in;
        }
        std::memcpy(p, in ? c1.c : c2.c, 4);
      } else if (pattern == "noise") {
        // One xorshift step per texel, in row order from the seeded state. The low three bytes
        // give the colour and the knob gives alpha.
        uint32_t r = xorshift(state);
        p[0] = uint8_t(r);
        p[1] = uint8_t(r >> 8);
        p[2] = uint8_t(r >> 16);
        p[3] = uint8_t(alpha);
      } else if (pattern == "photo") {
        // Smooth shading, soft edges and a little sensor noise.
        double fx = double(x) / std::max(1u, w), fy = double(y) / std::max(1u, h);
        // The seed modulo 97 shifts the phase of the shading waves.
        double s = double(seed % 97);
        double base = 110 + 70 * std::sin(fx * 5.1 + s) * std::cos(fy * 3.7 - s * 0.5);
        // Texels within a squared distance of 0.05 of (0.6, 0.4) get 60 added to red and 30 added
        // to blue.
        double blob = (fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4) < 0.05 ? 60 : 0;
        // n is the sensor noise, from -4 to 4.
        int n = int(xorshift(state) % 9) - 4;
        p[0] = clampByte(base + blob + n);
        p[1] = clampByte(base * 0.8 + 30 * fy + n);
        p[2] = clampByte(200 - base * 0.6 + blob * 0.5 + n);
        p[3] = uint8_t(alpha);
      } else {  // gradient
        // Red spans 0 to 255 across the row: a level 5 wide gives 0, 63, 127, 191, 255 for x = 0
        // to 4. A level 1 wide gives 0, which also avoids dividing by zero.
        p[0] = uint8_t(w > 1 ? (uint64_t(x) * 255) / (w - 1) : 0);
        p[1] = uint8_t(h > 1 ? (uint64_t(y) * 255) / (h - 1) : 0);
        p[2] = uint8_t(seed);
        p[3] = uint8_t(alpha);
      }
    }
  }
}

// A void-extent block: one colour for every texel. LDR colours are 16-bit UNORM
// (v * 0x0101 decodes to v exactly); HDR ones are half floats.
void constantBlock(uint8_t *dst, const Rgba &c, bool hdr) {
  static const uint8_t kLdr[8] = {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(dst, kLdr, 8);
  // The HDR header differs from the LDR one only in its second byte.
  if (hdr) dst[1] = 0xFF;
  for (int i = 0; i < 4; i++) {
    // The four channels follow the first eight bytes as little-endian 16-bit values. LDR 0x80
    // becomes 0x8080. An HDR block writes the same value to every channel, whatever the colour.
    uint16_t v = hdr ? uint16_t(0x3C00) : uint16_t(c.c[i] * 0x0101);
    dst[8 + i * 2] = uint8_t(v);
    dst[9 + i * 2] = uint8_t(v >> 8);
  }
}

// Only unsigned integers in the list can match, so negative or fractional entries are skipped.
bool inList(const json &knobs, const char *key, uint64_t index) {
  auto it = knobs.find(key);
  if (it == knobs.end() || !it->is_array()) return false;
  for (const json &v : *it)
    if (v.is_number_unsigned() && v.get<uint64_t>() == index) return true;
  return false;
}

bytebuf toBytebuf(const std::vector<uint8_t> &v) { return bytebuf(v.data(), v.size()); }

// "bytes:N" knobs.
bool bytesKnob(const std::string &text, uint64_t &n) {
  // rfind at position 0 tests for the prefix. strtoull then reads the count, so "bytes:" alone or
  // text that is not a number gives 0.
  if (text.rfind("bytes:", 0) != 0) return false;
  n = std::strtoull(text.c_str() + 6, nullptr, 10);
  return true;
}

bytebuf astcData(const json &knobs, uint32_t w, uint32_t h) {
  // Given data, the decoded bytes are returned whatever their length. A value that is not a string
  // throws.
  if (knobs.contains("data")) {
    std::vector<uint8_t> bytes;
    decodeBase64(knobs["data"].get<std::string>(), bytes);
    return toBytebuf(bytes);
  }
  unsigned bw = 4, bh = 4;
  // Block size comes from a "WxH" knob, and fields that sscanf cannot read keep 4. "6" gives 6x4,
  // and a zero is raised to 1.
  std::sscanf(knobs.value("block", std::string("4x4")).c_str(), "%ux%u", &bw, &bh);
  bw = std::max(1u, bw);
  bh = std::max(1u, bh);
  // Block counts round up: a 10x10 level in 4x4 blocks needs 3 x 3 = 9 blocks of 16 bytes each,
  // 144 bytes in all.
  const uint64_t bx = (w + bw - 1) / bw, by = (h + bh - 1) / bh;
  if (bx * by > kMaxLevelPixels) return bytebuf();
  const Rgba c1 = colourFrom(knobs, "color", Rgba{{255, 0, 0, 255}});
  const Rgba c2 = colourFrom(knobs, "color2", Rgba{{0, 0, 255, 255}});
  const bool checker = knobs.value("fill", std::string("constant")) == "checker";
  bytebuf out;
  out.resize(size_t(bx * by * 16));
  for (uint64_t i = 0; i < bx * by; i++) {
    uint8_t *dst = out.data() + i * 16;
    // Blocks are numbered in row order. An index listed in errorBlocks wins over hdrBlocks.
    if (inList(knobs, "errorBlocks", i)) {
      std::memset(dst, 0, 16);  // a reserved block mode
      continue;
    }
    // In checker fill, blocks alternate in block units: (1, 0) and (0, 1) take color2, and (0, 0)
    // and (1, 1) take color.
    bool second = checker && ((i % bx) + (i / bx)) % 2 == 1;
    constantBlock(dst, second ? c2 : c1, inList(knobs, "hdrBlocks", i));
  }
  return out;
}

// Gives the file type's name for error messages; numbers beyond the table are printed as digits.
std::string fileTypeName(uint32_t t) {
  static const char *const kNames[] = {"dds", "png", "jpg", "bmp", "tga", "hdr", "exr", "raw"};
  return t < 8 ? kNames[t] : std::to_string(t);
}

// A DDS of uncompressed 8-bit RGBA.
std::vector<uint8_t> ddsFile(uint32_t w, uint32_t h, const std::vector<uint8_t> &rgba) {
  // The 31 words make the 124-byte header after the four-byte magic. They are copied in the host's
  // byte order, and the pixel bytes follow at once, so rgba must hold w*h*4 bytes.
  uint32_t header[31] = {};
  // clang-format off
  header[0] = 124;                                  // size
  header[1] = 0x1 | 0x2 | 0x4 | 0x1000 | 0x8;       // caps, height, width, pixel format, pitch
  header[2] = h;
  header[3] = w;
  header[4] = w * 4;                                // pitch
  header[18] = 32;                                  // pixel format size
  header[19] = 0x41;                                // RGB with alpha
  header[21] = 32;                                  // bits a pixel
  header[22] = 0x000000FF;
  header[23] = 0x0000FF00;
  header[24] = 0x00FF0000;
  header[25] = 0xFF000000;
  header[26] = 0x1000;                              // texture
  // clang-format on
  std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
  const auto *bytes = reinterpret_cast<const uint8_t *>(header);
  out.insert(out.end(), bytes, bytes + sizeof(header));
  out.insert(out.end(), rgba.begin(), rgba.end());
  return out;
}

// stb's encoders write into memory, so that one checked write puts the file on disk.
void appendBytes(void *context, void *data, int size) {
  // context is the vector save passes to each stb call, and every chunk is appended to it in
  // order.
  auto *out = static_cast<std::vector<uint8_t> *>(context);
  const auto *p = static_cast<const uint8_t *>(data);
  out->insert(out->end(), p, p + size);
}

// False when any byte could not be written or the file could not be closed (a
// full disk): a save that did not land is not reported as saved. What was
// written stays, as with a library that writes through stdio.
bool writeWholeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  // trunc empties any existing file first. If the open fails, false is returned before anything is
  // written.
  std::ofstream out(filePath(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  // close() flushes the buffered bytes, so a failed flush shows in fail() just after.
  out.close();
  return !out.fail();
}

}  // namespace

// Each mip halves, and no level is smaller than 1: width 100 gives 100, 50, 25, 12, 6, 3, 1, 1.
// Mips of 32 and up give 1 without an undefined shift.
uint32_t levelSize(uint32_t size, uint32_t mip) { return mip >= 32 ? 1u : std::max(1u, size >> mip); }

// Each character adds six bits, and a byte is emitted once eight are pending: "TWE=" gives 77 then
// 97. '=', newline and space are skipped. Any other character stops with false, and the bytes
// decoded so far are kept.
bool decodeBase64(const std::string &in, std::vector<uint8_t> &out) {
  out.clear();
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=' || c == '\n' || c == ' ') continue;
    else return false;
    // Bits shifted past the top of acc fall away, because only the pending low bits are read.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return true;
}

// A string knob applies to every level. An object is looked up first by the exact size, such as
// "64x32", then by "*", and failing both the fallback is used.
std::string layoutFor(const json &knob, uint32_t w, uint32_t h, const std::string &fallback) {
  if (knob.is_string()) return knob.get<std::string>();
  if (knob.is_object()) {
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (knob.contains(size) && knob[size].is_string()) return knob[size].get<std::string>();
    if (knob.contains("*") && knob["*"].is_string()) return knob["*"].get<std::string>();
  }
  return fallback;
}

bytebuf layoutPixels(const std::vector<uint8_t> &rgba, uint32_t w, uint32_t h, const std::string &layout) {
  const uint64_t p = uint64_t(w) * h;
  auto rgb = [&] {
    bytebuf out;
    out.resize(size_t(p * 3));
    uint8_t *dst = out.data();
    const uint8_t *src = rgba.data();
    // Four bytes a pixel written, the fourth overwritten by the next pixel.
    if (p > 0) {
      // The last pixel copies only three bytes, so the writes end at the buffer's end.
      for (uint64_t i = 0; i + 1 < p; i++, dst += 3, src += 4) std::memcpy(dst, src, 4);
      std::memcpy(dst, src, 3);
    }
    return out;
  };
  if (layout == "empty") return bytebuf();
  if (layout == "rgba") return bytebuf(rgba.data(), size_t(p * 4));
  uint64_t n = 0;
  if (bytesKnob(layout, n)) {
    // For bytes:N, a count of at least w*h*4 starts from the RGBA bytes and a smaller one from
    // RGB. The result is cut, or padded with 0x7F, to exactly N: a 2x2 level with bytes:20 gives
    // 16 RGBA bytes and four of 0x7F.
    bytebuf base = n >= 4 * p ? bytebuf(rgba.data(), size_t(p * 4)) : rgb();
    bytebuf out;
    out.resize(size_t(n));
    for (uint64_t i = 0; i < n; i++) out[i] = i < base.size() ? base[i] : uint8_t(0x7F);
    return out;
  }
  // Any other layout name, "rgb" included, gives three bytes a pixel.
  return rgb();
}

// Descriptions pair by index with entries of "textures" and "unlistedTextures". One without an
// entry gets an empty object. Listed textures come first, and find() returns the first match for
// an id.
TextureStore::TextureStore(const json &capture, const rdcarray<TextureDescription> &textures,
                           const rdcarray<TextureDescription> &unlisted) {
  const json empty = json::object();
  auto add = [&](const char *key, const rdcarray<TextureDescription> &descs) {
    const json &list = capture.contains(key) ? capture[key] : empty;
    for (size_t i = 0; i < descs.size(); i++)
      m_entries.push_back({descs[i], i < list.size() ? list[i] : json::object()});
  };
  add("textures", textures);
  add("unlistedTextures", unlisted);
}

// Neither function is called here. generation() polls version, and pixels() calls drawer only for
// textures whose pixels.pattern is "draw" or "draws".
void TextureStore::setDrawer(Drawer drawer, std::function<uint64_t()> version) {
  m_drawer = std::move(drawer);
  m_drawVersion = std::move(version);
}

bool TextureStore::drawn(const TextureEntry &e) const {
  if (!m_drawer) return false;
  // Looked at on every request: the knobs are not copied (they may hold stored pixels).
  auto knobs = e.source.find("pixels");
  if (knobs == e.source.end() || !knobs->is_object()) return false;
  auto pattern = knobs->find("pattern");
  return pattern != knobs->end() && pattern->is_string() && (*pattern == "draws" || *pattern == "draw");
}

uint64_t TextureStore::generation() {
  // Without a version function nothing is ever dropped, and 0 is returned.
  if (!m_drawVersion) return 0;
  const uint64_t now = m_drawVersion();
  // A changed version erases every cached RGBA level and layout of drawn textures. Pointers handed
  // out for them earlier then no longer hold.
  if (now != m_drawnAt) {
    // The drawn levels are made again when next asked for.
    for (const TextureEntry &e : m_entries) {
      if (!drawn(e)) continue;
      for (auto it = m_levels.begin(); it != m_levels.end();)
        it = it->first.first == e.desc.resourceId.id ? m_levels.erase(it) : std::next(it);
      for (auto it = m_laidOut.begin(); it != m_laidOut.end();)
        it = std::get<0>(it->first) == e.desc.resourceId.id ? m_laidOut.erase(it) : std::next(it);
    }
    m_drawnAt = now;
  }
  return m_drawnAt;
}

const TextureEntry *TextureStore::find(ResourceId id) const {
  for (const TextureEntry &e : m_entries)
    if (e.desc.resourceId == id) return &e;
  return nullptr;
}

const std::vector<uint8_t> *TextureStore::pixels(ResourceId id, uint32_t mip, uint32_t &w, uint32_t &h) {
  const TextureEntry *e = find(id);
  // A texture with mips of 0 still counts as one level.
  if (!e || mip >= std::max(1u, e->desc.mips)) return nullptr;
  w = levelSize(e->desc.width, mip);
  h = levelSize(e->desc.height, mip);
  // w and h are set even when the level is refused. 8192x8192 is exactly 2^26 and is served;
  // 8192x16384 is not.
  if (uint64_t(w) * h > kMaxLevelPixels) return nullptr;
  // Brings the cache in line with the drawer's version first, so a stale drawn level is not
  // returned.
  if (drawn(*e)) generation();
  auto key = std::make_pair(id.id, mip);
  auto it = m_levels.find(key);
  if (it != m_levels.end()) return &it->second;

  std::vector<uint8_t> level;
  // A drawer that returns false falls through to stored or generated pixels, and that result is
  // cached.
  if (drawn(*e) && m_drawer(id, mip, w, h, level)) return &m_levels.emplace(key, std::move(level)).first->second;
  const json knobs = e->source.value("pixels", json::object());
  const json stored = knobs.value("rgba8", json());
  std::string text;
  // rgba8 as a single string serves mip 0 only; as an array, the entry at mip serves that level.
  if (stored.is_string() && mip == 0) text = stored.get<std::string>();
  if (stored.is_array() && mip < stored.size()) text = stored[mip].get<std::string>();
  if (!text.empty()) {
    decodeBase64(text, level);
    // Decoded bytes are cut or zero-padded to w*h*4, so short data ends in texels with every
    // channel 0.
    level.resize(size_t(w) * h * 4, 0);
  } else {
    generate(knobs, id.id, mip, w, h, level);
  }
  return &m_levels.emplace(key, std::move(level)).first->second;
}

const bytebuf *TextureStore::laidOutLevel(ResourceId id, uint32_t mip, const std::string &layout) {
  // Called first so that layouts of redrawn textures were dropped. A level that pixels() refuses
  // yields null and is not cached.
  generation();
  auto key = std::make_tuple(id.id, mip, layout);
  auto it = m_laidOut.find(key);
  if (it != m_laidOut.end()) return &it->second;
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> *level = pixels(id, mip, w, h);
  if (!level) return nullptr;
  return &m_laidOut.emplace(key, layoutPixels(*level, w, h, layout)).first->second;
}

// Fills both caches ahead of time for every level. Each level is laid out as its thumbnail knob
// chooses, with RGB as the default.
void TextureStore::prepare() {
  for (const TextureEntry &e : m_entries) {
    for (uint32_t mip = 0; mip < std::max(1u, e.desc.mips); mip++) {
      uint32_t w = 0, h = 0;
      if (!pixels(e.desc.resourceId, mip, w, h)) continue;
      laidOutLevel(e.desc.resourceId, mip, layoutFor(e.source.value("thumbnail", json()), w, h, "rgb"));
    }
  }
}

bytebuf TextureStore::textureData(ResourceId id, const Subresource &sub) {
  const TextureEntry *e = find(id);
  if (!e || sub.mip >= std::max(1u, e->desc.mips)) return bytebuf();
  // A textureData knob replaces the content of every level: bytes:N gives N zero bytes, capped at
  // 2^26, and any other string gives an empty buffer. A value that is not a string throws. Of sub,
  // only the mip is read.
  if (e->source.contains("textureData")) {
    const std::string knob = e->source["textureData"].get<std::string>();
    uint64_t n = 0;
    if (bytesKnob(knob, n)) {
      bytebuf out;
      out.resize(size_t(std::min<uint64_t>(n, kMaxLevelPixels)));
      std::fill(out.begin(), out.end(), uint8_t(0));
      return out;
    }
    return bytebuf();
  }
  const uint32_t w = levelSize(e->desc.width, sub.mip), h = levelSize(e->desc.height, sub.mip);
  if (e->desc.format.type == ResourceFormatType::ASTC) {
    // The astc knob may be one object for every level or an array indexed by mip. A missing entry
    // or an entry that is not an object gives an empty buffer.
    json knobs = e->source.value("astc", json());
    if (knobs.is_array()) knobs = sub.mip < knobs.size() ? knobs[sub.mip] : json();
    if (!knobs.is_object()) return bytebuf();
    return astcData(knobs, w, h);
  }
  uint32_t lw = 0, lh = 0;
  const std::vector<uint8_t> *level = pixels(id, sub.mip, lw, lh);
  // Other formats get the cached RGBA8 level as it is.
  return level ? toBytebuf(*level) : bytebuf();
}

namespace {

// What a test asks of a save once the file is written: to crash there, or to
// stay inside the call (for a minute at most) while the test acts on the file.
void afterWrite(const json &knob, const std::string &path) {
  // Nothing happens without a non-empty afterWrite string. crashNow receives the value first, and
  // "hold" then waits a minute inside save.
  if (!knob.is_object()) return;
  const std::string then = knob.value("afterWrite", std::string());
  if (then.empty()) return;
  trace("SaveTexture wrote " + path);
  crashNow(then);
  if (then == "hold") std::this_thread::sleep_for(std::chrono::minutes(1));
}

}  // namespace

// Checks run in this order: the texture, an error from the save knob, the file type, the mip, then
// the slice. The no-file, empty-file and directory knobs act only after all of these pass.
ResultDetails TextureStore::save(const TextureSave &o, const std::string &path) {
  const TextureEntry *e = find(o.resourceId);
  if (!e)
    return ResultDetails::make(uint32_t(ResultCode::InvalidParameter),
                               "Unknown texture " + std::to_string(o.resourceId.id));
  // The save knob defaults to "ok", which leads to a real encode and write.
  const json knob = e->source.value("save", json("ok"));
  if (knob.is_object()) {
    ResultDetails r = resultFrom(knob);
    if (r.code != 0) return r;
  }
  const uint32_t type = uint32_t(o.destType);
  if (type > 7)
    return ResultDetails::make(uint32_t(ResultCode::InvalidParameter), "Unsupported file type " + std::to_string(type));
  if (o.destType == FileType::EXR)
    return ResultDetails::make(uint32_t(ResultCode::APIUnsupported), "EXR files are not supported");
  // -1 selects level 0. A value below -1 would wrap in the cast, so the next check refuses it.
  const uint32_t mip = o.mip == -1 ? 0u : uint32_t(o.mip);
  if (o.mip < -1 || mip >= std::max(1u, e->desc.mips))
    return ResultDetails::make(uint32_t(ResultCode::InvalidParameter), "Invalid mip " + std::to_string(o.mip));
  const uint32_t slices = std::max({1u, e->desc.arraysize, e->desc.depth});
  // The all-ones index skips the check. Otherwise the index must be below the larger of array size
  // and depth, counted as at least 1.
  if (o.slice.sliceIndex != 0xFFFFFFFFu && o.slice.sliceIndex >= slices)
    return ResultDetails::make(uint32_t(ResultCode::InvalidParameter),
                               "Invalid slice " + std::to_string(o.slice.sliceIndex));

  // no-file reports success without writing anything.
  if (knob == "no-file") return ResultDetails::make(0);
  if (knob == "empty-file")
    return writeWholeFile(path, {})
               ? ResultDetails::make(0)
               : ResultDetails::make(uint32_t(ResultCode::UnspecifiedFailure), "Couldn't write " + path);
  if (knob == "directory") {
    makePrivateDirectory(path);
    // A file is put inside, so the path is a directory that is not empty.
    std::ofstream(filePath(path + "/keep")) << "x";
    return ResultDetails::make(0);
  }

  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> *level = pixels(o.resourceId, mip, w, h);
  if (!level) return ResultDetails::make(uint32_t(ResultCode::InvalidParameter), "Texture has no pixels");
  // A copy is taken, so that extracting a channel leaves the cached level untouched.
  std::vector<uint8_t> rgba = *level;
  // Values 0 to 3 copy that channel into R, G and B and make alpha 255; any other value leaves the
  // pixels as they are.
  if (o.channelExtract >= 0 && o.channelExtract <= 3) {
    for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
      uint8_t v = rgba[i + size_t(o.channelExtract)];
      rgba[i] = rgba[i + 1] = rgba[i + 2] = v;
      rgba[i + 3] = 255;
    }
  }
  // Only Preserve keeps alpha; otherwise the fourth byte of each pixel is dropped before encoding.
  const bool keepAlpha = o.alpha == AlphaMapping::Preserve;
  const int comps = keepAlpha ? 4 : 3;
  std::vector<uint8_t> data;
  if (keepAlpha) {
    data = rgba;
  } else {
    data.resize(size_t(w) * h * 3);
    for (size_t i = 0, n = size_t(w) * h; i < n; i++) std::memcpy(&data[i * 3], &rgba[i * 4], 3);
  }

  const int iw = int(w), ih = int(h);
  std::vector<uint8_t> file;
  bool encoded = true;
  switch (o.destType) {
    case FileType::PNG: encoded = stbi_write_png_to_func(appendBytes, &file, iw, ih, comps, data.data(), iw * comps) != 0; break;
    case FileType::JPG: encoded = stbi_write_jpg_to_func(appendBytes, &file, iw, ih, comps, data.data(), o.jpegQuality) != 0; break;
    case FileType::BMP: encoded = stbi_write_bmp_to_func(appendBytes, &file, iw, ih, comps, data.data()) != 0; break;
    case FileType::TGA: encoded = stbi_write_tga_to_func(appendBytes, &file, iw, ih, comps, data.data()) != 0; break;
    case FileType::HDR: {
      std::vector<float> f(data.size());
      // Bytes are scaled to 0 to 1, so 255 becomes 1.0 and 128 about 0.502.
      for (size_t i = 0; i < data.size(); i++) f[i] = float(data[i]) / 255.0f;
      encoded = stbi_write_hdr_to_func(appendBytes, &file, iw, ih, comps, f.data()) != 0;
      break;
    }
    case FileType::DDS: {
      // DDS is built from rgba, always four bytes a pixel; without Preserve the alpha bytes are
      // made opaque.
      if (!keepAlpha)
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
      file = ddsFile(w, h, rgba);
      break;
    }
    // Raw gets the bytes with three or four components, as chosen above.
    default: file = std::move(data); break;  // Raw: the pixel bytes as they are
  }
  // A library that misses a short write: only part of the file lands, and the save is reported as done.
  const json cut = knob.is_object() ? knob.value("cutTo", json()) : json();
  if (cut.is_number_integer()) {
    const int64_t n = cut.get<int64_t>(), size = int64_t(file.size());
    // A negative cutTo counts from the end. With a 1000-byte file, -200 keeps 800 bytes and 1500
    // keeps all 1000.
    file.resize(size_t(std::clamp<int64_t>(n < 0 ? size + n : n, 0, size)));
  }
  // The path is taken with its length: one holding a NUL names no file.
  const bool written = encoded && path.find('\0') == std::string::npos && writeWholeFile(path, file);
  if (!written)
    return ResultDetails::make(uint32_t(ResultCode::UnspecifiedFailure),
                               "Couldn't write " + fileTypeName(type) + " file " + path);
  // Runs only once the file is fully written.
  afterWrite(knob, path);
  return ResultDetails::make(0);
}

}  // namespace standin
