/*
 * Implements replay outputs and texture reads over a shared ImagingState built from the capture's
 * settings. createStandinOutput decides from the windowing data and the "createFail" rules whether
 * to make an output; g_outputs owns each output and callers get raw pointers. SetTextureDisplay
 * stores a display, and Display draws it into an RGBA image cached in ImagingState under a text
 * key built from everything drawing reads. ReadbackOutputTexture lays that image out as the
 * texture's "readback" setting asks. Shutdown marks an output dead and hands it to retire, which
 * keeps recent dead outputs so later calls on them are traced as misuse.
 */
#include "outputs.h"

#include "host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "records.h"
#include "replay.h"

namespace standin {

namespace {

// %g keeps the trace short: 0.5 prints as "0.5" and 1e-7 as "1e-07".
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%g", v);
  return buf;
}

// The subresource is written as mip/slice/sample, e.g. "2/0/0".
std::string subText(const Subresource &s) {
  return std::to_string(s.mip) + "/" + std::to_string(s.slice) + "/" + std::to_string(s.sample);
}

// NaN and values at or below 0 give 0, and values at or above 1 give 255. Others are rounded, so
// 0.5 gives 128.
uint8_t unitToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return uint8_t(std::lround(double(v) * 255.0));
}

// Ids start at 1 and are taken only on successful creation, so they are never reused.
uint64_t g_nextOutputId = 1;

// Everything of a display that its drawing reads, as text.
std::string drawKey(const TextureDisplay &d, uint32_t w, uint32_t h, ResourceId overlay) {
  // %a prints each float exactly, so displays that differ only slightly still get different keys.
  // Only the mip of the subresource goes in, since it is the only part draw reads.
  char buf[320];
  std::snprintf(buf, sizeof(buf), "%ux%u %llu/%u %d%d%d%d%d %a %a %a %a %a %a %a %llu", w, h,
                (unsigned long long)d.resourceId.id, d.subresource.mip, d.red, d.green, d.blue, d.alpha, d.flipY,
                double(d.scale), double(d.xOffset), double(d.yOffset), double(d.backgroundColor.x),
                double(d.backgroundColor.y), double(d.backgroundColor.z), double(d.backgroundColor.w),
                (unsigned long long)overlay.id);
  return buf;
}

class StandinOutput;
// retire is declared ahead of the class so that Shutdown can call it.
void retire(StandinOutput *output);

class StandinOutput : public IReplayOutput {
 public:
  StandinOutput(std::shared_ptr<ImagingState> state, uint64_t id, int32_t w, int32_t h)
      : m_state(std::move(state)), m_id(id), m_width(w), m_height(h) {
    objectCreated();
  }
  ~StandinOutput() override = default;

  // A second Shutdown is only traced as misuse. Dropping the image and state here lets them be
  // freed while the dead object itself is kept.
  void Shutdown() override {
    if (!alive("Shutdown")) return;
    note("Shutdown");
    m_alive = false;
    m_image.reset();
    m_state.reset();
    objectReleased();
    retire(this);
  }

  void SetTextureDisplay(const TextureDisplay &d) override {
    if (!alive("SetTextureDisplay")) return;
    note("SetTextureDisplay resource=" + std::to_string(d.resourceId.id) +
         " typeCast=" + std::to_string(unsigned(d.typeCast)) + " range=" + num(d.rangeMin) + "," + num(d.rangeMax) +
         " scale=" + num(d.scale) + " channels=" + (d.red ? "R" : "-") + (d.green ? "G" : "-") +
         (d.blue ? "B" : "-") + (d.alpha ? "A" : "-") + " flipY=" + (d.flipY ? "1" : "0") +
         " hdrMultiplier=" + num(d.hdrMultiplier) + " decodeYUV=" + (d.decodeYUV ? "1" : "0") +
         " linearDisplayAsGamma=" + (d.linearDisplayAsGamma ? "1" : "0") +
         " customShader=" + std::to_string(d.customShaderId.id) + " sub=" + subText(d.subresource) +
         " rawOutput=" + (d.rawOutput ? "1" : "0") + " offset=" + num(d.xOffset) + "," + num(d.yOffset) +
         " background=" + num(d.backgroundColor.x) + "," + num(d.backgroundColor.y) + "," +
         num(d.backgroundColor.z) + "," + num(d.backgroundColor.w) +
         " overlay=" + std::to_string(unsigned(d.overlay)));
    m_display = d;
    m_hasDisplay = true;
  }

  void Display() override {
    if (!alive("Display")) return;
    note("Display");
    // Display without an earlier SetTextureDisplay is only traced and keeps the previous image.
    if (!m_hasDisplay) return;
    draw();
  }

  // The result is empty when nothing has been drawn. The layout comes from the displayed texture's
  // "readback" setting, defaulting to "rgb", and is redone only when it changes; the cached image
  // is shared with any output that drew the same key.
  bytebuf ReadbackOutputTexture() override {
    if (!alive("ReadbackOutputTexture")) return bytebuf();
    bytebuf out;
    if (m_image) {
      const TextureEntry *e = m_state->textures.find(m_display.resourceId);
      json knob = e ? e->source.value("readback", json()) : json();
      const std::string layout = layoutFor(knob, uint32_t(m_width), uint32_t(m_height), "rgb");
      if (!m_image->laidOut || m_image->layout != layout) {
        m_image->readback = layoutPixels(m_image->rgba, uint32_t(m_width), uint32_t(m_height), layout);
        m_image->layout = layout;
        m_image->laidOut = true;
      }
      out = m_image->readback;
    }
    note("ReadbackOutputTexture -> " + std::to_string(out.size()));
    // Every readback is counted, empty ones included, and dimensionsAfterReadbacks compares
    // against this count.
    m_readbacks++;
    return out;
  }

  // Overrides apply in order: creation size, then "dimensions", then "dimensionsAfterReadbacks".
  // For example, {readbacks: 2, dimensions: [800, 600]} reports 800x600 from the second readback
  // on. Drawing still uses the creation size.
  rdcpair<int32_t, int32_t> GetDimensions() override {
    rdcpair<int32_t, int32_t> dims{m_width, m_height};
    if (!alive("GetDimensions")) return dims;
    const json &o = m_state->outputs;
    if (o.contains("dimensions") && o["dimensions"].is_array() && o["dimensions"].size() == 2)
      dims = {o["dimensions"][0].get<int32_t>(), o["dimensions"][1].get<int32_t>()};
    // An output whose window changes size between readbacks.
    const json later = o.value("dimensionsAfterReadbacks", json());
    if (later.is_object() && m_readbacks >= later.value("readbacks", 0u) && later["dimensions"].is_array() &&
        later["dimensions"].size() == 2)
      dims = {later["dimensions"][0].get<int32_t>(), later["dimensions"][1].get<int32_t>()};
    note("GetDimensions -> " + std::to_string(dims.first) + "x" + std::to_string(dims.second));
    return dims;
  }

  bytebuf DrawThumbnail(uint32_t width, uint32_t height, ResourceId textureId, const Subresource &sub,
                        CompType typeCast) override {
    if (!alive("DrawThumbnail")) return bytebuf();
    bytebuf out = thumbnail(width, height, textureId, sub);
    note("DrawThumbnail " + std::to_string(width) + "x" + std::to_string(height) +
         " resource=" + std::to_string(textureId.id) + " sub=" + subText(sub) +
         " typeCast=" + std::to_string(unsigned(typeCast)) + " -> " + std::to_string(out.size()));
    return out;
  }

  ResourceId GetDebugOverlayTexID() override {
    if (!alive("GetDebugOverlayTexID")) return ResourceId();
    const ResourceId overlay = m_hasDisplay ? overlayFor(m_display) : ResourceId();
    note("GetDebugOverlayTexID -> " + std::to_string(overlay.id));
    return overlay;
  }

 private:
  bool alive(const char *call) {
    if (m_alive) return true;
    trace("MISUSE Output " + std::to_string(m_id) + " " + call + " after Shutdown");
    return false;
  }
  void note(const std::string &what) { trace("Output " + std::to_string(m_id) + " " + what); }

  // The overlay texture the first matching rule of "overlays" names for a
  // display: rules may name eventId, mode (the display's overlay) and resource
  // (the displayed texture); no overlay is drawn for a display without one.
  ResourceId overlayFor(const TextureDisplay &d) const {
    // Rules are tried in order and the first match ends the search, whatever its "overlay" names.
    // Absent keys match anything.
    if (d.overlay == DebugOverlay::NoOverlay) return ResourceId();
    for (const json &rule : m_state->overlays) {
      if (!rule.is_object()) continue;
      if (rule.contains("eventId") && rule["eventId"] != m_state->eventId) continue;
      if (rule.contains("mode") && rule["mode"] != uint32_t(d.overlay)) continue;
      if (rule.contains("resource") && idFrom(rule["resource"]) != d.resourceId) continue;
      return idFrom(rule.value("overlay", json()));
    }
    return ResourceId();
  }

  // Nearest sampling of the texture's level over the background colour. A scale
  // of 0 or below fits the level into the output, centred; otherwise the level
  // is drawn at that scale with its top-left corner at the offset.
  void draw() {
    const uint32_t ow = uint32_t(m_width), oh = uint32_t(m_height);
    const TextureDisplay &d = m_display;
    const ResourceId overlayId = overlayFor(d);
    // The texture generation is appended to the key, so a change to the textures misses cached
    // images.
    const std::string key = drawKey(d, ow, oh, overlayId) + " " + std::to_string(m_state->textures.generation());
    // On a hit, the image drawn earlier by any output with the same key is reused unchanged.
    if ((m_image = m_state->drawnImage(key))) return;
    m_image = std::make_shared<DrawnImage>();
    std::vector<uint8_t> &image = m_image->rgba;
    image.assign(size_t(ow) * oh * 4, 0);
    const uint8_t bg[4] = {unitToByte(d.backgroundColor.x), unitToByte(d.backgroundColor.y),
                           unitToByte(d.backgroundColor.z), unitToByte(d.backgroundColor.w)};
    for (size_t i = 0; i < image.size(); i += 4) std::memcpy(&image[i], bg, 4);
    // The image is cached before its texels are drawn and filled in place through the shared
    // pointer. A missing level therefore leaves a cached background-only image.
    m_state->keepDrawnImage(key, m_image);

    uint32_t lw = 0, lh = 0;
    const std::vector<uint8_t> *level = m_state->textures.pixels(d.resourceId, d.subresource.mip, lw, lh);
    if (!level) return;
    double f = d.scale, ox = d.xOffset, oy = d.yOffset;
    // A 256x128 level in a 512x512 output gives f = min(2, 4) = 2, ox = 0 and oy = (512 - 256) / 2
    // = 128.
    if (!(f > 0.0)) {
      f = std::min(double(ow) / lw, double(oh) / lh);
      ox = (ow - lw * f) / 2;
      oy = (oh - lh * f) / 2;
    }
    const int on = int(d.red) + int(d.green) + int(d.blue) + int(d.alpha);
    const bool sw[4] = {d.red, d.green, d.blue, d.alpha};
    // A debug overlay the library renders is drawn over the texture, stretched
    // to it and blended by the overlay's alpha.
    uint32_t vw = 0, vh = 0;
    const std::vector<uint8_t> *overlay = overlayId.isNull() ? nullptr : m_state->textures.pixels(overlayId, 0, vw, vh);
    // The texel column of every output column, computed once: -1 off the level.
    std::vector<int64_t> columns(ow, -1), overlayColumns(ow, 0);
    for (uint32_t x = 0; x < ow; x++) {
      // Sampling is at pixel centres: with f = 2 and ox = 0, output x 0 and 1 read texel 0 and x 2
      // reads texel 1.
      double u = (x + 0.5 - ox) / f;
      if (!(u >= 0.0 && u < double(lw))) continue;
      columns[x] = int64_t(uint32_t(u));
      // Overlay columns scale in proportion: a 128-wide overlay over a 256-wide level maps texel
      // 200 to overlay column 100.
      if (overlay) overlayColumns[x] = int64_t(uint64_t(uint32_t(u)) * vw / lw);
    }
    // This is the first enabled channel, used only when exactly one channel is on.
    const int single = d.red ? 0 : d.green ? 1
                               : d.blue    ? 2
                                           : 3;
    for (uint32_t y = 0; y < oh; y++) {
      double v = (y + 0.5 - oy) / f;
      if (!(v >= 0.0 && v < double(lh))) continue;
      uint32_t ty = uint32_t(v);
      if (d.flipY) ty = lh - 1 - ty;
      const uint8_t *row = &(*level)[size_t(ty) * lw * 4];
      const uint8_t *overlayRow = overlay ? &(*overlay)[size_t(uint64_t(ty) * vh / lh) * vw * 4] : nullptr;
      uint8_t *p = &image[size_t(y) * ow * 4];
      for (uint32_t x = 0; x < ow; x++, p += 4) {
        if (columns[x] < 0) continue;
        const uint8_t *t = row + columns[x] * 4;
        // With one channel on, it is shown as opaque grey: only green on copies G into R, G and B.
        if (on == 1) {
          p[0] = p[1] = p[2] = t[single];
          p[3] = 255;
        } else {
          // Disabled colour channels become 0, and with alpha off the pixel is opaque.
          for (int c = 0; c < 3; c++) p[c] = sw[c] ? t[c] : 0;
          p[3] = d.alpha ? t[3] : 255;
        }
        if (overlayRow) {
          const uint8_t *o = overlayRow + overlayColumns[x] * 4;
          // This is a rounded alpha blend. Overlay alpha 255 gives the overlay colour, 0 leaves
          // the pixel, and the output alpha is untouched.
          for (int c = 0; c < 3; c++) p[c] = uint8_t((p[c] * (255 - o[3]) + o[c] * o[3] + 127) / 255);
        }
      }
    }
  }

  // Layout "empty" gives nothing. Requests above 1 << 26 pixels or of zero size also give nothing.
  bytebuf thumbnail(uint32_t w, uint32_t h, ResourceId id, const Subresource &sub) {
    const TextureEntry *e = m_state->textures.find(id);
    const std::string layout = layoutFor(e ? e->source.value("thumbnail", json()) : json(), w, h, "rgb");
    if (layout == "empty") return bytebuf();
    uint32_t lw = 0, lh = 0;
    const std::vector<uint8_t> *level = m_state->textures.pixels(id, sub.mip, lw, lh);
    if (!level || w == 0 || h == 0 || uint64_t(w) * h > (uint64_t(1) << 26)) return bytebuf();
    // A request matching the level size returns the level's stored laid-out copy.
    if (w == lw && h == lh) {
      const bytebuf *laidOut = m_state->textures.laidOutLevel(id, sub.mip, layout);
      return laidOut ? *laidOut : bytebuf();
    }
    std::vector<uint8_t> rgba;
    {
      rgba.resize(size_t(w) * h * 4);
      // This is a nearest downscale: a 256-wide level drawn 64 wide reads texel x * 4 for column
      // x.
      for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
          std::memcpy(&rgba[(size_t(y) * w + x) * 4],
                      &(*level)[(size_t(uint64_t(y) * lh / h) * lw + size_t(uint64_t(x) * lw / w)) * 4], 4);
    }
    return layoutPixels(rgba, w, h, layout);
  }

  std::shared_ptr<ImagingState> m_state;
  uint64_t m_id;
  // Width and height are fixed at creation; GetDimensions overrides only what is reported.
  int32_t m_width;
  int32_t m_height;
  uint32_t m_readbacks = 0;
  bool m_alive = true;
  bool m_hasDisplay = false;
  TextureDisplay m_display;
  std::shared_ptr<DrawnImage> m_image;  // what the last Display drew
};

// The outputs made and not yet freed. A shut-down output is kept, with what it
// drew let go, so that a later call on it is traced as a misuse; only the last
// kKeptShutDown are, so that a long session's outputs do not pile up. A call
// on one freed before is a use of freed memory, which the sanitizer builds report.
constexpr size_t kKeptShutDown = 64;
// This vector owns every output; callers hold raw pointers into it, and nothing here locks it.
std::vector<std::unique_ptr<StandinOutput>> g_outputs;
// Shut-down outputs are listed oldest first.
std::deque<StandinOutput *> g_shutDown;

// Never frees the output being shut down: it is the newest of those kept.
void retire(StandinOutput *output) {
  // With 64 kept, the 65th shutdown frees the first one shut down.
  g_shutDown.push_back(output);
  if (g_shutDown.size() <= kKeptShutDown) return;
  StandinOutput *oldest = g_shutDown.front();
  g_shutDown.pop_front();
  auto it = std::find_if(g_outputs.begin(), g_outputs.end(), [&](const auto &o) { return o.get() == oldest; });
  if (it != g_outputs.end()) g_outputs.erase(it);
}

// Every key a rule has must match, and absent keys match anything. "size" is compared as "WxH" and
// "call" as the 1-based count of creations on this state.
bool ruleMatches(const json &rule, const std::string &system, int32_t w, int32_t h, uint32_t call) {
  if (!rule.is_object()) return false;
  if (rule.contains("system") && rule["system"] != system) return false;
  if (rule.contains("size") && rule["size"] != std::to_string(w) + "x" + std::to_string(h)) return false;
  if (rule.contains("call") && rule["call"] != call) return false;
  return true;
}

}  // namespace

// The search is linear. A hit moves to the front, so keepDrawnImage's pop_back drops the least
// recently used image.
std::shared_ptr<DrawnImage> ImagingState::drawnImage(const std::string &key) {
  for (auto it = m_drawn.begin(); it != m_drawn.end(); ++it) {
    if (it->first != key) continue;
    auto found = *it;
    m_drawn.erase(it);
    m_drawn.push_front(found);
    return found.second;
  }
  return nullptr;
}

// New images go at the front; beyond kKeptDrawnImages the oldest is dropped.
void ImagingState::keepDrawnImage(const std::string &key, const std::shared_ptr<DrawnImage> &image) {
  m_drawn.emplace_front(key, image);
  if (m_drawn.size() > kKeptDrawnImages) m_drawn.pop_back();
}

ImagingState::ImagingState(const json &capture, const rdcarray<TextureDescription> &list,
                           const rdcarray<TextureDescription> &unlisted)
    : textures(capture, list, unlisted),
      outputs(capture.value("outputs", json::object())),
      overlays(capture.value("overlays", json::array())) {}

IReplayOutput *createStandinOutput(const std::shared_ptr<ImagingState> &state, const WindowingData &window,
                                   ReplayOutputType type) {
  // The counter advances even when creation then fails.
  const uint32_t call = ++state->createCalls;
  std::string system;
  int32_t w = 0, h = 0;
  if (window.system == WindowingSystem::Headless) {
    system = "headless";
    w = window.data.headless.width;
    h = window.data.headless.height;
  } else if (window.system == WindowingSystem::Win32) {
    system = "win32";
    // A window whose size can't be read gets size 0, which fails below.
    if (!windowSize(window.data.win32.window, w, h)) w = h = 0;
    if (world()->value("traceWindow", false)) trace("Window " + describeWindow(window.data.win32.window));
  } else {
    system = "system" + std::to_string(uint32_t(window.system));
  }
  std::string line = "CreateOutput system=" + system + " size=" + std::to_string(w) + "x" + std::to_string(h) +
                     " type=" + std::to_string(uint32_t(type));
  // A non-positive size or an unrecognised system fails creation. The createFail rules can make a
  // valid request fail but can never rescue one.
  bool fail = w <= 0 || h <= 0 || system.rfind("system", 0) == 0;
  if (state->outputs.contains("createFail"))
    for (const json &rule : state->outputs["createFail"])
      if (ruleMatches(rule, system, w, h, call)) fail = true;
  if (fail) {
    trace(line + " -> null");
    return nullptr;
  }
  const uint64_t id = g_nextOutputId++;
  trace(line + " -> output " + std::to_string(id));
  g_outputs.push_back(std::make_unique<StandinOutput>(state, id, w, h));
  return g_outputs.back().get();
}

// --- the replay's calls of this area ---

IReplayOutput *StandinReplay::CreateOutput(WindowingData window, ReplayOutputType type) {
  return createStandinOutput(imaging(), window, type);
}

bytebuf StandinReplay::GetTextureData(ResourceId tex, const Subresource &sub) {
  bytebuf out = imaging()->textures.textureData(tex, sub);
  trace("GetTextureData resource=" + std::to_string(tex.id) + " sub=" + subText(sub) + " -> " +
        std::to_string(out.size()));
  return out;
}

ResultDetails StandinReplay::SaveTexture(const TextureSave &s, const rdcstr &path) {
  const std::string p(path.c_str(), path.size());
  ResultDetails r = imaging()->textures.save(s, p);
  trace("SaveTexture resource=" + std::to_string(s.resourceId.id) + " typeCast=" + std::to_string(unsigned(s.typeCast)) +
        " destType=" + std::to_string(uint32_t(s.destType)) + " mip=" + std::to_string(s.mip) +
        " black=" + num(s.comp.blackPoint) + " white=" + num(s.comp.whitePoint) +
        " mapToArray=" + (s.sample.mapToArray ? "1" : "0") + " sampleIndex=" + std::to_string(s.sample.sampleIndex) +
        " slice=" + std::to_string(s.slice.sliceIndex) + " grid=" + (s.slice.slicesAsGrid ? "1" : "0") +
        " gridWidth=" + std::to_string(s.slice.sliceGridWidth) + " cruciform=" + (s.slice.cubeCruciform ? "1" : "0") +
        " channel=" + std::to_string(s.channelExtract) + " alpha=" + std::to_string(uint32_t(s.alpha)) +
        " alphaCol=" + num(s.alphaCol.x) + "," + num(s.alphaCol.y) + "," + num(s.alphaCol.z) + "," +
        num(s.alphaCol.w) + " jpegQuality=" + std::to_string(s.jpegQuality) + " path=" + p + " -> " +
        std::to_string(r.code));
  return r;
}

const std::shared_ptr<ImagingState> &StandinReplay::imaging() {
  if (!m_imaging) {
    // The state is built once, on first use, and eventId is copied at that time. The drawer
    // callbacks hold this, so they draw through this replay.
    m_imaging = std::make_shared<ImagingState>(capture(), m_frame.textures, m_frame.unlistedTextures);
    m_imaging->eventId = m_eventId;
    m_imaging->textures.setDrawer(
        [this](ResourceId id, uint32_t mip, uint32_t w, uint32_t h, std::vector<uint8_t> &rgba) {
          return drawTexture(id, mip, w, h, rgba);
        },
        [this] { return drawVersion(); });
  }
  return m_imaging;
}

}  // namespace standin
