// getTexturePreview of a 2048x2048 render target through the real process (the
// service with the stand-in library; request line out, reply line back as text)
// next to encodePNGToMemory of the same pixels alone. The difference is what the
// service adds to the encoding; the steps it is made of are measured alone too.
//
// Counters of the round trip: serviceCpuMs is the CPU time the service process
// (with the library inside it) spent per request, from /proc/<pid>/schedstat, so
// it does not count waiting for the CPU on a busy machine.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/convert.h"
#include "core/envelope.h"
#include "imaging/image_encoding.h"
#include "platform/memory.h"
#include "service_client.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

using namespace tavrix_test;

namespace {

constexpr int kSize = 2048;

// The child processes of this one (the service is the only one started here).
std::vector<int> childProcesses() {
  std::vector<int> out;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
      for (int pid; in >> pid;) out.push_back(pid);
    }
    closedir(d);
  }
  return out;
}

// CPU time of a process in nanoseconds (all its threads).
double cpuNanoseconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns;
}

struct Service {
  LibraryDir lib;
  std::unique_ptr<ServiceClient> svc;
  int pid = -1;
  std::vector<uint8_t> pixels;  // the preview's pixels, decoded from its PNG

  Service() {
    json capture = {{"driver", "D3D11"},
                    {"actions", {{{"eventId", 1}, {"flags", 2}}}},
                    {"textures",
                     {{{"id", 10}, {"width", kSize}, {"height", kSize}, {"creationFlags", 0x2},
                       {"format", {{"type", 0}, {"compType", 2}, {"compCount", 4}, {"compByteWidth", 1}}},
                       {"pixels", {{"pattern", "photo"}, {"seed", 5}}}}}}};
    lib.setWorld({{"trace", ""}});
    std::vector<int> before = childProcesses();
    svc = std::make_unique<ServiceClient>();
    for (int p : childProcesses())
      if (std::find(before.begin(), before.end(), p) == before.end()) pid = p;
    svc->init(lib.str());
    svc->request("openCapture", {{"path", lib.addCaptureJson("bench.capture", capture)}});
    svc->request("tryReplay");
    // The first preview makes the library's pixels and the output.
    json reply = svc->request("getTexturePreview", {{"resourceId", 10}});
    std::vector<uint8_t> png = base64Decode(reply["result"]["base64"].get<std::string>());
    int w = 0, h = 0, n = 0;
    stbi_uc *px = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4);
    if (px) pixels.assign(px, px + size_t(w) * h * 4);
    stbi_image_free(px);
  }
};

Service &service() {
  static Service s;
  return s;
}

void BM_GetTexturePreviewThroughTheService(benchmark::State &state) {
  Service &s = service();
  const std::string line = R"({"id":7,"method":"getTexturePreview","params":{"resourceId":10}})";
  size_t replyBytes = 0;
  const double cpuBefore = cpuNanoseconds(s.pid);
  for (auto _ : state) {
    s.svc->sendLine(line);
    auto reply = s.svc->nextRawLine(std::chrono::seconds(60));
    if (!reply || reply->find("\"base64\"") == std::string::npos) state.SkipWithError("no preview");
    replyBytes = reply ? reply->size() : 0;
  }
  state.counters["serviceCpuMs"] = (cpuNanoseconds(s.pid) - cpuBefore) / 1e6 / double(state.iterations());
  state.counters["replyBytes"] = double(replyBytes);
}

void BM_EncodeTheSamePixelsAlone(benchmark::State &state) {
  const std::vector<uint8_t> &px = service().pixels;
  if (px.size() != size_t(kSize) * kSize * 4) {
    state.SkipWithError("no pixels");
    return;
  }
  for (auto _ : state) {
    std::vector<uint8_t> png;
    encodePNGToMemory(px, kSize, kSize, png);
    benchmark::DoNotOptimize(png.data());
  }
}

// The service's own steps besides encoding, each alone on the same data: the
// readback conversion of an RGB readback, base64 and the reply line.
void BM_ServiceStep(benchmark::State &state) {
  const std::vector<uint8_t> &px = service().pixels;
  std::vector<uint8_t> rgb(px.size() / 4 * 3);
  for (size_t i = 0, j = 0; i < px.size(); i += 4, j += 3) std::copy(&px[i], &px[i + 3], &rgb[j]);
  std::vector<uint8_t> png;
  encodePNGToMemory(px, kSize, kSize, png);
  const std::string b64 = base64Encode(png);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      std::vector<uint8_t> rgba;
      convertReadbackToRGBA(rgb.data(), rgb.size(), kSize, kSize, false, -1, false, rgba);
      benchmark::DoNotOptimize(rgba.data());
    } else if (state.range(0) == 1) {
      std::string text = base64Encode(png);
      benchmark::DoNotOptimize(text.data());
    } else {
      json reply = makeResult(7, json::object());
      reply["result"]["base64"] = b64;
      reply["result"]["format"] = "png";
      std::string text = serializeCompact(reply);
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetLabel(state.range(0) == 0 ? "convertReadbackToRGBA" : state.range(0) == 1 ? "base64Encode" : "reply line");
}

BENCHMARK(BM_GetTexturePreviewThroughTheService)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_EncodeTheSamePixelsAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ServiceStep)->ArgName("step")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char **argv) {
  // The same heap policy as the service, so that the encoding alone is measured
  // as the service runs it.
  platform::keepFreedMemoryForReuse();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
