// Through the real process (the service with the stand-in library), next to
// the same encoding done in this process, in interleaved rounds:
//   - getTextureThumbBatch of 64 textures, next to encoding the same 64
//     thumbnails one after another (goal: at most 0.4 of it);
//   - getCurrentDrawPreview of a 1920x1080 draw with the drawcall overlay,
//     next to encoding the composed image alone, and next to the library's
//     own work and that encoding: the stand-in loaded in this process, asked
//     the same calls in the same order as the service asks them for this
//     request, then the composed image encoded (goal: the service's own part,
//     the round trip over that, under 25%).
// Prints medians with their 10th to 90th percentiles, and the median of the
// per-round ratios; beside each, the pipe floor: a trivial child process
// answering the same request with the same reply bytes, read by the same lean
// client.
//   build/bench/draw_preview_bench [rounds]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_service.h"
#include "bench_stats.h"
#include "image_decode.h"
#include "imaging/image_encoding_detail.h"
#include "imaging/imaging_workers.h"
#include "in_process_library.h"
#include "lean_client.h"
#include "library_dir.h"
#include "pipe_floor.h"
#include "platform/memory.h"
#include "text_helpers.h"

using bench::json;
using tavrix_test::base64Decode;
using tavrix_test::DecodedImage;
using tavrix_test::decodeImageBytes;
using tavrix_test::LibraryDir;

namespace {

constexpr int kThumbs = 64;

json rgba8() { return {{"type", 0}, {"compType", 2}, {"compCount", 4}, {"compByteWidth", 1}}; }

std::vector<uint8_t> decode(const std::string &base64, int channels, int &w, int &h) {
  DecodedImage img = decodeImageBytes(base64Decode(base64), channels);
  w = img.width;
  h = img.height;
  return std::move(img.pixels);
}

std::string_view replyOf(bench::LeanClient &client, const std::string &line) {
  const std::string_view reply = client.roundTrip(line);
  if (reply.find("\"result\"") == std::string_view::npos) {
    std::fprintf(stderr, "request failed: %s\n", std::string(reply.substr(0, 300)).c_str());
    std::exit(1);
  }
  return reply;
}

// The library's calls of one getCurrentDrawPreview {eventId 1, overlayMode
// "drawcall"} of the bench's capture, in the service's order (as its call
// trace shows).
void drawPreviewCalls(InProcessLibrary &library) {
  IReplayController &replay = library.replay();
  IReplayOutput &out = library.output(1920, 1080);
  auto readback = [&] {
    out.Display();
    if (out.ReadbackOutputTexture().size() != size_t(1920) * 1080 * 3) InProcessLibrary::fail("ReadbackOutputTexture");
    out.GetDimensions();
  };
  replay.GetRootActions();
  replay.GetTextures();
  library.pipelineStates();
  replay.GetResources();
  out.GetDimensions();
  out.GetDimensions();
  TextureDisplay base;
  base.resourceId = ResourceId{10};
  base.scale = 0.9f;
  base.xOffset = 96;
  base.yOffset = 54;
  base.backgroundColor = FloatVector{0, 0, 0, 0};
  base.overlay = DebugOverlay::Drawcall;
  out.SetTextureDisplay(base);
  out.GetDebugOverlayTexID();
  out.GetDimensions();
  base.overlay = DebugOverlay::NoOverlay;
  out.SetTextureDisplay(base);
  readback();
  replay.GetAPIProperties();
  library.pipelineStates();
  TextureDisplay over = base;
  over.resourceId = ResourceId{20};
  over.alpha = true;
  over.linearDisplayAsGamma = false;
  over.xOffset = 528;
  over.yOffset = 297;
  over.backgroundColor = FloatVector{0, 0, 0, 1};
  out.SetTextureDisplay(over);
  readback();
  over.red = over.green = over.blue = false;
  out.SetTextureDisplay(over);
  readback();
}

}  // namespace

int main(int argc, char **argv) {
  if (int rc = bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  platform::keepFreedMemoryForReuse();  // as the service runs
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  printLoad();

  json textures = json::array();
  // clang-format off
  for (int i = 0; i < kThumbs; i++)
    textures.push_back({{"id", 1000 + i}, {"width", 256}, {"height", 256}, {"format", rgba8()},
                        {"pixels", {{"pattern", "photo"}, {"seed", i}}}});
  textures.push_back({{"id", 10}, {"width", 1920}, {"height", 1080}, {"creationFlags", 0x2}, {"format", rgba8()},
                      {"pixels", {{"pattern", "photo"}, {"seed", 5}}}});
  json capture = {
      {"driver", "D3D11"},
      {"actions", {{{"eventId", 1}, {"flags", 2}, {"outputs", {10}}}}},
      {"textures", textures},
      {"unlistedTextures",
       {{{"id", 20}, {"width", 960}, {"height", 540}, {"format", rgba8()},
         {"pixels", {{"pattern", "solid"}, {"color", {255, 40, 160, 150}}}}}}},
      {"overlays", {{{"mode", 1}, {"overlay", 20}}}},
      {"pipeline",
       {{"events",
         {{{"eventId", 0},
           {"D3D11", {{"outputMerger", {{"renderTargets", {10}}}},
                      {"rasterizer", {{"viewports", {{{"x", 480}, {"y", 270}, {"width", 960}, {"height", 540}}}}}}}}}}}}}};
  // clang-format on
  LibraryDir lib("full", {{"trace", ""}});
  const std::string capturePath = lib.addCaptureJson("bench.capture", capture);
  bench::Service service;
  service.startReplay(lib.str(), capturePath);
  bench::LeanClient &svc = service.client();

  json items = json::array();
  for (int i = 0; i < kThumbs; i++) items.push_back({{"resourceId", 1000 + i}});
  const std::string batchLine =
      json{{"id", 7}, {"method", "getTextureThumbBatch"}, {"params", {{"eventId", 1}, {"textures", items}}}}.dump();
  const std::string previewLine =
      json{{"id", 8}, {"method", "getCurrentDrawPreview"}, {"params", {{"eventId", 1}, {"overlayMode", "drawcall"}}}}
          .dump();

  // The pixels each side encodes: the thumbnails and the composed preview, as the service made them.
  const std::string batchReply(replyOf(svc, batchLine));
  json batch = json::parse(batchReply);
  std::vector<std::vector<uint8_t>> thumbs;
  for (const json &e : batch["result"]["results"]) {
    int w = 0, h = 0;
    thumbs.push_back(decode(e["base64"].get<std::string>(), 3, w, h));
  }
  const std::string previewReply(replyOf(svc, previewLine));
  json preview = json::parse(previewReply);
  bench::PipeFloor batchFloor(batchReply), previewFloor(previewReply);
  int pw = 0, ph = 0;
  const std::vector<uint8_t> composed = decode(preview["result"]["base64"].get<std::string>(), 4, pw, ph);
  imagingWorkers();  // threads started before timing, as in the service after its first large image
  InProcessLibrary library(lib.str(), capturePath, 1);

  Samples batchMs, thumbsAloneMs, batchRatio, previewMs, encodeMs, previewRatio, batchFloorMs, previewFloorMs;
  Samples libraryMs, ownRatio;
  for (int r = 0; r < rounds + 1; r++) {
    const double a = timeMs([&] { replyOf(svc, batchLine); });
    const double b = timeMs([&] {
      for (const std::vector<uint8_t> &t : thumbs) {
        std::vector<uint8_t> png;
        encodeRGBToPNG(t.data(), t.size(), 256, 256, png);
      }
    });
    const double c = timeMs([&] { replyOf(svc, previewLine); });
    const double d = timeMs([&] {
      std::vector<uint8_t> png;
      encodePNGToMemory(composed, uint32_t(pw), uint32_t(ph), png);
    });
    const double g = timeMs([&] {
      drawPreviewCalls(library);
      std::vector<uint8_t> png;
      encodePNGToMemory(composed, uint32_t(pw), uint32_t(ph), png);
    });
    const double e = timeMs([&] { replyOf(batchFloor.client(), batchLine); });
    const double f = timeMs([&] { replyOf(previewFloor.client(), previewLine); });
    if (r == 0) continue;  // warm-up
    batchFloorMs.add(e);
    previewFloorMs.add(f);
    batchMs.add(a);
    thumbsAloneMs.add(b);
    batchRatio.add(a / b);
    previewMs.add(c);
    encodeMs.add(d);
    previewRatio.add(c / d);
    libraryMs.add(g);
    ownRatio.add(c / g);
  }
  std::printf("rounds: %d (median [p10 .. p90] ms)\n", rounds);
  std::printf("getTextureThumbBatch of %d: %s   the %d encoded one after another: %s   ratio %.2f [%.2f .. %.2f]\n",
              kThumbs, batchMs.text().c_str(), kThumbs, thumbsAloneMs.text().c_str(), batchRatio.median(),
              batchRatio.quantile(0.1), batchRatio.quantile(0.9));
  std::printf("getCurrentDrawPreview %dx%d drawcall: %s   encoding alone: %s   overhead %+.0f%% [%+.0f .. %+.0f]\n",
              pw, ph, previewMs.text().c_str(), encodeMs.text().c_str(), 100 * (previewRatio.median() - 1),
              100 * (previewRatio.quantile(0.1) - 1), 100 * (previewRatio.quantile(0.9) - 1));
  std::printf("  the library's calls for it in this process, then that encoding: %s   the service's own part %+.0f%% "
              "[%+.0f .. %+.0f]\n",
              libraryMs.text().c_str(), 100 * (ownRatio.median() - 1), 100 * (ownRatio.quantile(0.1) - 1),
              100 * (ownRatio.quantile(0.9) - 1));
  std::printf("pipe floor of the same replies (%zu and %zu bytes): batch %s   preview %s\n", batchReply.size(),
              previewReply.size(), batchFloorMs.text().c_str(), previewFloorMs.text().c_str());
  printLoad();
  return 0;
}
