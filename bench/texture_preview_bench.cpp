// getTexturePreview of a 2048x2048 and a 4096x4096 render target through the
// real process (the service with the stand-in library; request line out, reply
// line back as text), next to encodePNGToMemory of the same pixels in this
// process and the pipe floor of the same reply, interleaved one of each per
// round. The service's overhead beyond encoding is measured per round, as the
// ratio of the two. A fourth step asks the stand-in, loaded in this process,
// the library calls the service makes for the request and then encodes, so
// the service's own part is measured apart from the library's.
//
// serviceCpu is the CPU time the service process (with the library inside it)
// spent per request, from /proc/<pid>/schedstat, so it does not count waiting
// for the CPU on a busy machine.
// Usage: texture_preview_bench [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "image_decode.h"
#include "imaging/image_encoding.h"
#include "in_process_library.h"
#include "platform/memory.h"
#include "reply_bench.h"
#include "service_client.h"

using namespace tavrix_test;

namespace {

struct Service {
  LibraryDir lib;
  std::unique_ptr<ServiceClient> svc;
  int pid = -1;
  std::unique_ptr<InProcessLibrary> library;

  Service() {
    // clang-format off
    json texture = {{"width", 0}, {"height", 0}, {"creationFlags", 0x2},
                    {"format", {{"type", 0}, {"compType", 2}, {"compCount", 4}, {"compByteWidth", 1}}},
                    {"pixels", {{"pattern", "photo"}, {"seed", 5}}}};
    // clang-format on
    json textures = json::array();
    for (int size : {2048, 4096}) {
      texture["id"] = size;
      texture["width"] = texture["height"] = size;
      textures.push_back(texture);
    }
    json capture = {{"driver", "D3D11"}, {"actions", {{{"eventId", 1}, {"flags", 2}}}}, {"textures", textures}};
    lib.setWorld({{"trace", ""}});
    svc = reply_bench::startService(pid);
    svc->init(lib.str());
    const std::string path = lib.addCaptureJson("bench.capture", capture);
    svc->request("openCapture", {{"path", path}});
    svc->request("tryReplay");
    library = std::make_unique<InProcessLibrary>(lib.str(), path, 1);
  }
};

// The preview's pixels, decoded from its PNG.
std::vector<uint8_t> pixelsOf(const std::string &reply, int size) {
  json parsed = json::parse(reply);
  DecodedImage img = decodeImageBytes(base64Decode(parsed["result"]["base64"].get<std::string>()));
  if (!img.ok() || img.width != size || img.height != size) throw std::runtime_error("no preview pixels");
  return std::move(img.pixels);
}

void measureSize(Service &s, int size, int rounds) {
  const std::string request =
      R"({"id":7,"method":"getTexturePreview","params":{"resourceId":)" + std::to_string(size) + "}}";
  // The first preview makes the library's pixels and its output.
  const std::string reply = reply_bench::roundTrip(*s.svc, request);
  const std::vector<uint8_t> pixels = pixelsOf(reply, size);
  reply_bench::PipeFloor floor(reply);
  std::vector<double> serviceCpu;
  std::vector<reply_bench::Step> steps;
  steps.push_back({"service round trip", [&] {
                     double before = reply_bench::cpuMs(s.pid);
                     if (reply_bench::roundTrip(*s.svc, request).size() != reply.size())
                       throw std::runtime_error("another reply");
                     serviceCpu.push_back(reply_bench::cpuMs(s.pid) - before);
                   },
                   {}});
  steps.push_back({"encodePNGToMemory alone", [&] {
                     std::vector<uint8_t> png;
                     encodePNGToMemory(pixels, uint32_t(size), uint32_t(size), png);
                   },
                   {}});
  // The library calls of one preview of a render target, in the service's order, then the encoding.
  auto libraryThenEncoding = [&] {
    IReplayController &replay = s.library->replay();
    replay.GetRootActions();
    replay.GetTextures();
    replay.GetResources();
    IReplayOutput &out = s.library->output(size, size);
    const uint32_t n = uint32_t(size);
    const bytebuf rgb = out.DrawThumbnail(n, n, ResourceId(uint64_t(size)), {0, 0, 0}, CompType::Typeless);
    if (rgb.size() != size_t(n) * n * 3) InProcessLibrary::fail("DrawThumbnail");
    std::vector<uint8_t> png;
    encodePNGToMemory(pixels, n, n, png);
  };
  steps.push_back({"library calls, then encoding", libraryThenEncoding, {}});
  steps.push_back({"pipe floor round trip", [&] { reply_bench::roundTrip(floor.client(), request); }, {}});
  reply_bench::interleave(steps, rounds);
  serviceCpu.erase(serviceCpu.begin());  // the warm-up round's
  std::printf("getTexturePreview %dx%d (reply %zu bytes)\n", size, size, reply.size());
  for (const reply_bench::Step &st : steps) reply_bench::printStep(st);
  reply_bench::printStep({"service CPU time", nullptr, serviceCpu});
  reply_bench::printRatio(steps[0], steps[1], size == 2048 ? 1.2 : 0);
  reply_bench::printRatio(steps[0], steps[2]);
  reply_bench::printRatio(steps[0], steps[3]);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  if (int rc = reply_bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  // The same heap policy as the service, so that the encoding alone is measured
  // as the service runs it.
  platform::keepFreedMemoryForReuse();
  int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  Service s;
  measureSize(s, 2048, rounds);
  measureSize(s, 4096, std::max(3, rounds / 3));
  return 0;
}
