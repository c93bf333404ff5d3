// The textures the stand-in draws: it replays the frame's clears and draws into
// every texture whose pixels are "draws", up to the current event, so images
// change as the frame builds up and a replaced pixel shader shows. A small
// rasterizer, not a renderer: triangles of the draw's vertex input, moved by
// its first 4 x 4 constant, depth-tested, and coloured by the look the
// capture gives its pixel shader (docs/standin/imaging.md).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <vector>

#include "replay.h"
#include "scene.h"

namespace standin {

namespace {

// A plain three-float vector, used for normals and the light direction.
struct Vec3 {
  float x = 0, y = 0, z = 0;
};

// One drawn texture's contents at mip 0: RGBA, and depth for a depth texture
// (shown as red, as every stand-in depth texture is).
struct Target {
  ResourceId id;
  uint32_t w = 0, h = 0;
  bool depth = false;
  std::vector<uint8_t> rgba;
  std::vector<float> z;
  // The colour that Clear actions fill a colour target with. drawTexture sets it from the "clear"
  // knob, or from "color" when that knob is absent.
  uint8_t clear[4] = {0, 0, 0, 255};

  // Writes c into every pixel of rgba and leaves z as it is.
  void fill(const uint8_t c[4]) {
    for (size_t i = 0; i < rgba.size(); i += 4) std::memcpy(&rgba[i], c, 4);
  }
  // Resets every depth to the far value 1.0 and shows it as opaque red. The rasterizer likewise
  // writes depth into the red channel only.
  void clearDepth() {
    std::fill(z.begin(), z.end(), 1.0f);
    const uint8_t far[4] = {255, 0, 0, 255};
    fill(far);
  }
};

// Clamps to [0, 1] and then rounds to nearest. For example, 0.5 gives 127.5, which rounds to 128,
// and -0.2 gives 0.
uint8_t toByte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Overwrites only the entries the knob has, so a two-entry array sets red and green and keeps the
// rest. A missing or non-array knob leaves out unchanged.
void colourKnob(const json &knobs, const char *key, uint8_t out[4]) {
  auto it = knobs.find(key);
  if (it == knobs.end() || !it->is_array()) return;
  for (size_t i = 0; i < 4 && i < it->size(); i++) out[i] = uint8_t((*it)[i].get<int>());
}

// A format counts as depth by its component type, or by a format type whose enum value lies
// between D16S8 and S8 inclusive.
bool isDepthFormat(const ResourceFormat &f) {
  return f.compType == CompType::Depth ||
         (uint8_t(f.type) >= uint8_t(ResourceFormatType::D16S8) && uint8_t(f.type) <= uint8_t(ResourceFormatType::S8));
}

// A read that would run past the end gives 0, so a short or missing buffer yields zeroed vertices
// rather than a failure.
float readFloat(const std::vector<uint8_t> &bytes, uint64_t at) {
  float v = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&v, &bytes[at], 4);
  return v;
}

// How the pixel shader's draws look: its texture at a uv attribute, a float4
// constant and a light on a normal attribute, all optional.
struct Look {
  bool textured = false;
  // Byte offsets of the uv and normal attributes within one vertex. -1 means the attribute is
  // absent.
  int uv = -1, normal = -1;
  std::string constant;
  // The default light direction. lookFor normalises it, as it does any light the capture gives.
  Vec3 light{0.4f, 0.8f, 0.45f};
  bool flat = false;          // a replacement without a colour: flat magenta
  bool replaced = false;      // a replacement's colour in place of the constant
  bool constantOnly = false;  // a replacement that names the constant alone: flat in it
  // Meaningful only when replaced is set; it is then filled from the replacement source's first
  // float4 literal.
  float colour[4] = {1, 1, 1, 1};
};

// Looks up the decimal shader id in the capture's shaders section. A null id, a missing entry or a
// non-object look keeps the struct defaults, which are untextured with no uv, normal or constant.
// The textured default of true applies only once a look object exists.
Look lookFor(const json &capture, ResourceId shader) {
  Look look;
  const json shaders = capture.value("shaders", json::object());
  const std::string key = std::to_string(shader.id);
  if (!shader.isNull() && shaders.is_object() && shaders.contains(key) && shaders[key].is_object()) {
    const json l = shaders[key].value("look", json());
    if (l.is_object()) {
      look.textured = l.value("texture", true);
      look.uv = l.value("uv", -1);
      look.normal = l.value("normal", -1);
      look.constant = l.value("constant", std::string());
      if (l.contains("light") && l["light"].is_array() && l["light"].size() == 3)
        look.light = {l["light"][0].get<float>(), l["light"][1].get<float>(), l["light"][2].get<float>()};
    }
  }
  // Normalising makes the rasterizer's dot product a cosine. For example, (0, 3, 4) becomes (0,
  // 0.6, 0.8). A zero vector stays zero, which gives every lit face the 0.35 floor.
  const float n = std::sqrt(look.light.x * look.light.x + look.light.y * look.light.y + look.light.z * look.light.z);
  if (n > 0) look.light = {look.light.x / n, look.light.y / n, look.light.z / n};
  return look;
}

// Whether a shader source holds word as a whole identifier.
bool namesWord(const std::string &source, const std::string &word) {
  // An empty word would match at every position. Returning false makes a look without a constant
  // never count as named.
  if (word.empty()) return false;
  auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  // Each occurrence is accepted only when neither neighbour is a letter, digit or underscore. So
  // "color" matches in "x*color;" but not in "mycolor" or "color2".
  for (size_t at = source.find(word); at != std::string::npos; at = source.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !identifier(source[at - 1])) && (end == source.size() || !identifier(source[end]))) return true;
  }
  return false;
}

}  // namespace

// Finds the first float4 whose four arguments are all numeric literals, each with an optional f
// suffix. For example, "float4(1, 0.5f, -2e-1, 1)" gives 1, 0.5, -0.2 and 1. A float4 with any
// other argument does not match, but a later literal one still can.
bool firstFloat4(const std::string &source, float out[4]) {
  // Static, so the pattern is compiled only once across calls.
  static const std::regex literal(
      R"(float4\s*\(\s*([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)f?\s*,\s*([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)f?\s*,\s*)"
      R"(([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)f?\s*,\s*([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)f?\s*\))");
  std::smatch m;
  if (!std::regex_search(source, m, literal)) return false;
  for (int i = 0; i < 4; i++) out[i] = std::stof(m[i + 1].str());
  return true;
}

// The frame's drawn textures at one event.
struct Scene {
  // Keyed by the texture's numeric resource id. Each entry is filled only for textures whose
  // pattern is "draws".
  std::map<uint64_t, Target> targets;
};

namespace {

// Rasterizes one draw: into colour (or null) with its look, depth-tested
// against and written to depth (or null); coverage alone into a mask when
// both are null.
class Rasterizer {
 public:
  // Keeps references to the draw and the buffer map, so it must not outlive either. Every buffer
  // read uses eventId.
  Rasterizer(const SceneDraw &draw, const std::map<uint64_t, BufferBytes> &buffers, uint32_t eventId)
      : m_draw(draw), m_buffers(buffers), m_eventId(eventId) {}

  // scale maps viewport units to output pixels. It is 1 for drawn textures, and it is output width
  // over mip-0 width for the coverage mask.
  void run(Target *colour, Target *depth, const Look &look, const std::vector<uint8_t> *texture, uint32_t tw,
           uint32_t th, std::vector<uint8_t> *mask, uint32_t mw, uint32_t mh, float scale) {
    const MeshFormat &g = m_draw.geometry;
    // Draws without geometry, without a vertex buffer or with a zero stride draw nothing.
    if (!m_draw.hasGeometry || g.vertexResourceId.isNull() || g.vertexByteStride == 0) return;
    // Only triangle lists and strips are rasterized; every other topology is ignored.
    if (g.topology != Topology::TriangleList && g.topology != Topology::TriangleStrip) return;
    const Target *sized = colour ? colour : depth;
    // The output size comes from the colour target, else from the depth target, else from the mask
    // dimensions.
    const uint32_t w = sized ? sized->w : mw, h = sized ? sized->h : mh;
    // A depth target of a different size is dropped, so the colour is then drawn with no depth
    // test.
    if (depth && (depth->w != w || depth->h != h)) depth = nullptr;
    Viewport vp;
    // The default viewport covers the whole output in unscaled units. For example, a 64-wide mask
    // of a 256-wide texture has scale 0.25, so vp.width is 256 and the screen x values are
    // multiplied back by 0.25.
    vp.width = float(w) / scale;
    vp.height = float(h) / scale;
    // The capture's viewport replaces the default only when both its width and height are nonzero.
    if (m_draw.hasViewport && m_draw.viewport.width != 0 && m_draw.viewport.height != 0) vp = m_draw.viewport;
    const std::vector<uint8_t> &vertices = bytes(g.vertexResourceId);
    const std::vector<uint8_t> *indices = g.indexResourceId.isNull() ? nullptr : &bytes(g.indexResourceId);
    const uint32_t stride = g.indexByteStride;

    // The colour starts white. A replaced look uses the replacement's colour. Otherwise the first
    // Float variable whose name matches the look's constant supplies it.
    float constant[4] = {1, 1, 1, 1};
    if (look.replaced) {
      std::memcpy(constant, look.colour, sizeof constant);
    } else if (!look.constant.empty()) {
      for (const ShaderVariable &v : m_draw.constants)
        if (std::string(v.name.c_str(), v.name.size()) == look.constant && v.type == VarType::Float) {
          // Components beyond columns × rows stay 1. For example, a float3 constant (3 × 1) keeps
          // an alpha of 1.
          for (int i = 0; i < 4; i++) constant[i] = i < int(v.columns) * std::max(1, int(v.rows)) ? v.value.f32v[i] : 1.0f;
          break;
        }
    }

    struct Vertex {
      float sx, sy, sz, invW;
      float u, v;
      Vec3 n;
    };
    // Returns the k-th vertex of the draw. With 2- or 4-byte indices, k is looked up in the index
    // buffer and an out-of-range index reads as 0. With any other stride the draw is treated as
    // unindexed.
    auto fetch = [&](uint32_t k) {
      uint64_t index = k;
      if (indices && (stride == 2 || stride == 4)) {
        const uint64_t at = g.indexByteOffset + uint64_t(k) * stride;
        uint32_t value = 0;
        if (at + stride <= indices->size()) std::memcpy(&value, &(*indices)[at], stride);
        index = value;
      }
      // baseVertex is added to the index before it is multiplied by the stride.
      const uint64_t base = g.vertexByteOffset + (index + int64_t(g.baseVertex)) * g.vertexByteStride;
      // The position is the three floats at the vertex's start, with w = 1.
      const float p[4] = {readFloat(vertices, base), readFloat(vertices, base + 4), readFloat(vertices, base + 8), 1.0f};
      float clip[4];
      // Row-major multiply by the draw's transform, or by the identity when there is none.
      for (int r = 0; r < 4; r++) {
        clip[r] = 0;
        for (int c = 0; c < 4; c++)
          clip[r] += (m_draw.hasTransform ? m_draw.transform[r * 4 + c] : (r == c ? 1.0f : 0.0f)) * p[c];
      }
      Vertex out{};
      // invW = 0 marks a vertex with w at or below 1e-6, and the triangle loop skips it.
      out.invW = clip[3] > 1e-6f ? 1.0f / clip[3] : 0.0f;
      // Maps NDC to pixels, with y flipped so +1 is the top. For example, on a 100 × 100 viewport
      // with scale 1, NDC (0.5, 0.5) lands at (75, 25).
      out.sx = (vp.x + (clip[0] * out.invW + 1.0f) * 0.5f * vp.width) * scale;
      out.sy = (vp.y + (1.0f - clip[1] * out.invW) * 0.5f * vp.height) * scale;
      // The NDC depth. It is later interpolated linearly in screen space and tested against depth.
      out.sz = clip[2] * out.invW;
      if (look.uv >= 0) {
        out.u = readFloat(vertices, base + uint64_t(look.uv));
        out.v = readFloat(vertices, base + uint64_t(look.uv) + 4);
      }
      if (look.normal >= 0)
        out.n = {readFloat(vertices, base + uint64_t(look.normal)), readFloat(vertices, base + uint64_t(look.normal) + 4),
                 readFloat(vertices, base + uint64_t(look.normal) + 8)};
      return out;
    };

    const uint32_t count = g.numIndices;
    const bool strip = g.topology == Topology::TriangleStrip;
    // Each strip index beyond the first two adds a triangle, so 5 indices give 3. A list takes
    // whole triples, so 7 indices give 2 and the last index is ignored.
    const uint32_t triangles = strip ? (count >= 3 ? count - 2 : 0) : count / 3;
    for (uint32_t i = 0; i < triangles; i++) {
      // Strip triangles are consecutive windows of three without any reordering. There is no
      // culling, so winding does not matter.
      const uint32_t t = strip ? i : i * 3;
      const Vertex a = fetch(t), b = fetch(t + 1), c = fetch(t + 2);
      if (a.invW == 0 || b.invW == 0 || c.invW == 0) continue;  // behind the eye: not clipped, left out
      // Twice the signed screen area. Its sign follows the winding, and both windings are drawn.
      const float area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
      // Degenerate or non-finite triangles are skipped, which also avoids dividing by zero below.
      if (!std::isfinite(area) || std::fabs(area) < 1e-8f) continue;
      // The face's light comes from its normal, the same at each corner of a flat face.
      float light = 1.0f;
      if (look.normal >= 0) {
        // Only the first corner's normal is used, so the whole face gets one light value.
        Vec3 n = a.n;
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        const float d = len > 0 ? (n.x * look.light.x + n.y * look.light.y + n.z * look.light.z) / len : 1.0f;
        // Ambient 0.35 plus diffuse 0.65. A face turned fully toward the light gets 1.0, and any
        // face at or beyond 90 degrees gets 0.35.
        light = 0.35f + 0.65f * std::max(0.0f, d);
      }
      // The box of the triangle within the target, clamped before it becomes integers.
      auto column = [&](float v) { return int(std::clamp(v, 0.0f, float(w) - 1.0f)); };
      auto row = [&](float v) { return int(std::clamp(v, 0.0f, float(h) - 1.0f)); };
      // Clamping the floats before converting them to int keeps off-screen boxes inside the
      // target. For example, x values from -5.3 to 3.2 on an 8-wide target become columns 0 to 4.
      const int x0 = column(std::floor(std::min({a.sx, b.sx, c.sx}))), x1 = column(std::ceil(std::max({a.sx, b.sx, c.sx})));
      const int y0 = row(std::floor(std::min({a.sy, b.sy, c.sy}))), y1 = row(std::ceil(std::max({a.sy, b.sy, c.sy})));
      for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) {
          // Coverage is tested at pixel centres.
          const float px = float(x) + 0.5f, py = float(y) + 0.5f;
          // Barycentric weights. Dividing by the signed area makes all three weights non-negative
          // inside the triangle for either winding.
          const float l0 = ((b.sx - px) * (c.sy - py) - (b.sy - py) * (c.sx - px)) / area;
          const float l1 = ((c.sx - px) * (a.sy - py) - (c.sy - py) * (a.sx - px)) / area;
          const float l2 = 1.0f - l0 - l1;
          // Pixels exactly on an edge have a zero weight and are kept, so a shared edge may be
          // drawn by both triangles.
          if (l0 < 0 || l1 < 0 || l2 < 0) continue;
          const size_t p = size_t(y) * w + size_t(x);
          // Mask mode records coverage only; it does no depth test or shading.
          if (mask) {
            (*mask)[p] = 1;
            continue;
          }
          const float z = l0 * a.sz + l1 * b.sz + l2 * c.sz;
          if (depth) {
            // Only z in [0, stored) passes. Because the clear value is 1.0, z = 1 never writes,
            // and an equal depth fails, so the earlier draw wins ties.
            if (!(z >= 0.0f && z < depth->z[p])) continue;
            depth->z[p] = z;
            // Depth is visible only through the red channel, matching clearDepth.
            depth->rgba[p * 4] = toByte(z);
          }
          // A depth-only draw stops here, after updating depth.
          if (!colour) continue;
          float rgba[4] = {constant[0], constant[1], constant[2], constant[3]};
          // A replacement with no usable colour draws opaque magenta and ignores the texture and
          // the light.
          if (look.flat) {
            rgba[0] = 1.0f, rgba[1] = 0.0f, rgba[2] = 1.0f, rgba[3] = 1.0f;
          } else if (!look.constantOnly) {
            if (look.textured && texture && tw > 0 && th > 0) {
              // Perspective-correct texture coordinates, sampled nearest with wrapping.
              const float iw = l0 * a.invW + l1 * b.invW + l2 * c.invW;
              // Perspective-correct interpolation: u/w and 1/w are interpolated and then divided.
              const float u = (l0 * a.u * a.invW + l1 * b.u * b.invW + l2 * c.u * c.invW) / iw;
              const float v = (l0 * a.v * a.invW + l1 * b.v * b.invW + l2 * c.v * c.invW) / iw;
              // Wraps to the fractional part, so u = 1.25 samples like 0.25. Non-finite
              // coordinates sample at 0.
              const float fu = std::isfinite(u) ? u - std::floor(u) : 0.0f, fv = std::isfinite(v) ? v - std::floor(v) : 0.0f;
              // With tw = 4, fu = 0.25 gives column 1. The min keeps a product that rounds up to
              // tw inside the texture.
              const uint32_t tx = std::min(tw - 1, uint32_t(std::clamp(fu, 0.0f, 1.0f) * float(tw)));
              const uint32_t ty = std::min(th - 1, uint32_t(std::clamp(fv, 0.0f, 1.0f) * float(th)));
              const uint8_t *texel = &(*texture)[(size_t(ty) * tw + tx) * 4];
              for (int i = 0; i < 4; i++) rgba[i] *= float(texel[i]) / 255.0f;
            }
            // The light scales RGB only.
            for (int i = 0; i < 3; i++) rgba[i] *= light;
          }
          uint8_t *out = &colour->rgba[p * 4];
          for (int i = 0; i < 3; i++) out[i] = toByte(rgba[i]);
          // Written pixels are always opaque; the constant's and the texel's alpha never reach the
          // target.
          out[3] = 255;
        }
      }
    }
  }

 private:
  // The buffer's bytes at this rasterizer's event. A missing buffer returns a static empty vector,
  // so the reference stays valid.
  const std::vector<uint8_t> &bytes(ResourceId id) const {
    static const std::vector<uint8_t> none;
    auto it = m_buffers.find(id.id);
    return it == m_buffers.end() ? none : it->second.at(m_eventId);
  }

  const SceneDraw &m_draw;
  const std::map<uint64_t, BufferBytes> &m_buffers;
  uint32_t m_eventId;
};

// Preorder traversal: each action comes before its children. The pointers refer into list, so list
// must outlive out.
void flatten(const rdcarray<ActionDescription> &list, std::vector<const ActionDescription *> &out) {
  for (const ActionDescription &a : list) {
    out.push_back(&a);
    flatten(a.children, out);
  }
}

// The texture's "pixels" object, or an empty object when it is absent or not an object.
const json &pixelKnobs(const TextureEntry &e) {
  static const json none = json::object();
  auto it = e.source.find("pixels");
  return it != e.source.end() && it->is_object() ? *it : none;
}

}  // namespace

// Increments at most once per change of event or replacement generation. m_drawnReplacements
// starts at all ones while the generation starts at 0, so the first call increments.
uint64_t StandinReplay::drawVersion() {
  const uint64_t replacements = replacementGeneration();
  if (m_eventId != m_drawnEvent || replacements != m_drawnReplacements) {
    m_drawnEvent = m_eventId;
    m_drawnReplacements = replacements;
    m_drawVersion++;
  }
  return m_drawVersion;
}

// Returns false for unknown textures and for textures that are neither "draw" nor "draws". w and h
// are the requested level's size; every level is sampled from mip 0.
bool StandinReplay::drawTexture(ResourceId id, uint32_t mip, uint32_t w, uint32_t h, std::vector<uint8_t> &rgba) {
  TextureStore &store = imaging()->textures;
  const TextureEntry *entry = store.find(id);
  if (!entry) return false;
  const json &knobs = pixelKnobs(*entry);
  const std::string pattern = knobs.value("pattern", std::string());
  // The mip-0 width, kept at least 1 so the coverage scale below never divides by zero.
  const uint32_t w0 = std::max(1u, entry->desc.width);

  // The look of a pixel shader, a replacement's colour in place of its constant.
  auto lookOf = [&](ResourceId shader) {
    Look look = lookFor(capture(), shader);
    std::string source;
    if (!shader.isNull() && replacementSource(shader, source)) {
      if (firstFloat4(source, look.colour))
        look.replaced = true;
      else if (namesWord(source, look.constant))
        look.constantOnly = true;
      else
        look.flat = true;
    }
    return look;
  };
  auto textureOf = [&](const SceneDraw &draw, uint32_t &tw, uint32_t &th) -> const std::vector<uint8_t> * {
    const TextureEntry *t = draw.texture.isNull() ? nullptr : store.find(draw.texture);
    if (!t) return nullptr;
    const std::string p = pixelKnobs(*t).value("pattern", std::string());
    // A drawn texture is never sampled as a draw's input, so drawn textures never read each
    // other's contents.
    if (p == "draws" || p == "draw") return nullptr;  // no feedback between drawn textures
    return store.pixels(draw.texture, 0, tw, th);
  };

  // A coverage overlay is rebuilt on every call and never cached in m_scene.
  if (pattern == "draw") {
    // The coverage of one draw: its drawcall overlay.
    uint8_t in[4] = {255, 255, 255, 255}, out[4] = {0, 0, 0, 0};
    colourKnob(knobs, "color", in);
    colourKnob(knobs, "color2", out);
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    SceneDraw draw;
    // The draw's event comes from the "eventId" knob, which defaults to 0.
    const uint32_t ev = knobs.value("eventId", 0u);
    if (sceneDraw(ev, draw))
      Rasterizer(draw, m_frame.bufferBytes, ev).run(nullptr, nullptr, Look(), nullptr, 0, 0, &mask, w, h, float(w) / float(w0));
    rgba.resize(size_t(w) * h * 4);
    // Covered pixels take "color" (default opaque white); the rest take "color2" (default
    // transparent black).
    for (size_t p = 0; p < mask.size(); p++) std::memcpy(&rgba[p * 4], mask[p] ? in : out, 4);
    return true;
  }

  // Every drawn texture of the frame, replayed up to the current event.
  if (!m_scene || m_sceneVersion != drawVersion()) {
    m_scene = std::make_shared<Scene>();
    // The call above already updated the state, so this second call returns the same version.
    m_sceneVersion = drawVersion();
    for (const TextureDescription &d : m_frame.textures) {
      const TextureEntry *e = store.find(d.resourceId);
      // Only "draws" textures become targets, and a texture listed twice keeps its first entry.
      if (!e || pixelKnobs(*e).value("pattern", std::string()) != "draws" || m_scene->targets.count(d.resourceId.id)) continue;
      Target t;
      t.id = d.resourceId;
      t.w = std::max(1u, d.width);
      t.h = std::max(1u, d.height);
      // Textures over 2^24 (16,777,216) pixels are skipped, so drawTexture returns false for them.
      if (uint64_t(t.w) * t.h > (uint64_t(1) << 24)) continue;
      t.depth = isDepthFormat(d.format);
      t.rgba.resize(size_t(t.w) * t.h * 4);
      // "color" is the content before any action, and "clear" (defaulting to "color") is what
      // Clear actions fill. A depth target's initial content is replaced by clearDepth.
      uint8_t before[4] = {0, 0, 0, 255};
      colourKnob(pixelKnobs(*e), "color", before);
      std::memcpy(t.clear, before, 4);
      colourKnob(pixelKnobs(*e), "clear", t.clear);
      t.fill(before);
      if (t.depth) {
        t.z.assign(size_t(t.w) * t.h, 1.0f);
        t.clearDepth();
      }
      m_scene->targets.emplace(d.resourceId.id, std::move(t));
    }
    std::vector<const ActionDescription *> actions;
    flatten(m_frame.actions, actions);
    // A stable sort by event id keeps the preorder for equal ids.
    std::stable_sort(actions.begin(), actions.end(),
                     [](const ActionDescription *a, const ActionDescription *b) { return a->eventId < b->eventId; });
    auto target = [&](ResourceId rid) -> Target * {
      auto it = m_scene->targets.find(rid.id);
      return rid.isNull() || it == m_scene->targets.end() ? nullptr : &it->second;
    };
    for (const ActionDescription *a : actions) {
      // Actions at the current event are included, so its draw shows.
      if (a->eventId > m_eventId) break;
      // An action flagged as both a clear and a draw is cleared first and then drawn.
      if (a->flags & uint32_t(ActionFlags::Clear)) {
        for (const ResourceId &o : a->outputs)
          if (Target *t = target(o); t && !t->depth) t->fill(t->clear);
        if (Target *t = target(a->depthOut); t && t->depth) t->clearDepth();
      }
      if (!(a->flags & (uint32_t(ActionFlags::Drawcall) | uint32_t(ActionFlags::MeshDispatch)))) continue;
      Target *colour = nullptr;
      // Only the first non-depth output that is a drawn target receives colour.
      for (const ResourceId &o : a->outputs)
        if (Target *t = target(o); t && !t->depth) {
          colour = t;
          break;
        }
      Target *depth = target(a->depthOut);
      if (depth && !depth->depth) depth = nullptr;
      if (!colour && !depth) continue;
      SceneDraw draw;
      if (!sceneDraw(a->eventId, draw)) continue;
      uint32_t tw = 0, th = 0;
      // Only colour draws sample a texture. tw and th stay 0 when there is none.
      const std::vector<uint8_t> *texture = colour ? textureOf(draw, tw, th) : nullptr;
      Rasterizer(draw, m_frame.bufferBytes, a->eventId)
          .run(colour, depth, lookOf(draw.pixelShader), texture, tw, th, nullptr, 0, 0, 1.0f);
    }
  }
  auto it = m_scene->targets.find(id.id);
  if (it == m_scene->targets.end()) return false;
  const Target &t = it->second;
  // Smaller levels take the nearest texel of mip 0.
  rgba.resize(size_t(w) * h * 4);
  // Nearest sampling from mip 0. For example, on a 256-wide target at w = 64, column 10 reads
  // mip-0 column 40.
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++)
      std::memcpy(&rgba[(size_t(y) * w + x) * 4],
                  &t.rgba[(size_t(uint64_t(y) * t.h / h) * t.w + size_t(uint64_t(x) * t.w / w)) * 4], 4);
  (void)mip;
  return true;
}

}  // namespace standin
