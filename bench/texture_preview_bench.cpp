// getTexturePreview of a 2048x2048 and a 4096x4096 render target through the
// real process (the service with the stand-in library; request line out, reply
// line back as text), next to encodePNGToMemory of the same pixels in this
// process and the pipe floor of the same reply, interleaved one of each per
// round. The service's overhead beyond encoding is measured per round, as the
// ratio of the two; goal: within 1.2x at both sizes. A fourth step asks the
// stand-in, loaded in this process, the library calls the service makes for
// the request and then encodes, so the service's own part is measured apart
// from the library's.
//
// CPU times are those of every thread of the process concerned (the service
// with the library inside it; this process for the encoding), from
// /proc/<pid>/task/*/schedstat, so they do not count waiting for a CPU.
// Usage: texture_preview_bench [rounds]
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "imaging/image_encoding_detail.h"
#include "imaging/imaging_workers.h"
#include "in_process_library.h"
#include "library_dir.h"
#include "pipe_floor.h"
#include "platform/memory.h"
#include "preview_pixels.h"
#include "process_measures.h"
#include "reply_bench.h"

using bench::json;
using bench::pixelsOf;
using tavrix_test::LibraryDir;

namespace {

struct Session {
  LibraryDir lib{"full", {{"trace", ""}}};
  bench::Service svc;
  std::unique_ptr<InProcessLibrary> library;

  Session() {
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
    const std::string path = lib.addCaptureJson("bench.capture", capture);
    svc.startReplay(lib.str(), path);
    library = std::make_unique<InProcessLibrary>(lib.str(), path, 1);
  }
};

void measureSize(Session &s, int size, int rounds) {
  const std::string request =
      R"({"id":7,"method":"getTexturePreview","params":{"resourceId":)" + std::to_string(size) + "}}";
  // The first preview makes the library's pixels and its output.
  const std::string reply(s.svc.client().roundTrip(request));
  const std::vector<uint8_t> pixels = pixelsOf(reply, size);
  bench::PipeFloor floor(reply);
  const int self = int(::getpid());
  // Page faults per round trip of each side: neither should take any once warm.
  Samples clientFaults, serviceFaults;
  std::vector<Step> steps;
  steps.push_back({"service round trip", [&] {
                     const long c0 = bench::processFaults(self), s0 = bench::processFaults(s.svc.pid());
                     if (s.svc.client().roundTrip(request).size() != reply.size())
                       throw std::runtime_error("another reply");
                     clientFaults.add(double(bench::processFaults(self) - c0));
                     serviceFaults.add(double(bench::processFaults(s.svc.pid()) - s0));
                   }});
  steps.back().cpu = [&] { return s.svc.cpuMs(); };
  steps.push_back({"encodePNGToMemory alone", [&] {
                     std::vector<uint8_t> png;
                     encodePNGToMemory(pixels, uint32_t(size), uint32_t(size), png);
                   }});
  steps.back().cpu = [&] { return bench::processCpuMs(self); };
  // The library calls of one preview of a render target, in the service's order, then the encoding.
  steps.push_back({"library calls, then encoding", [&] {
                     s.library->previewCalls(size);
                     std::vector<uint8_t> png;
                     encodePNGToMemory(pixels, uint32_t(size), uint32_t(size), png);
                   }});
  steps.push_back({"pipe floor round trip", [&] { floor.client().roundTrip(request); }});
  interleave(steps, rounds);
  clientFaults.ms.erase(clientFaults.ms.begin());  // the warm-up round's
  serviceFaults.ms.erase(serviceFaults.ms.begin());
  std::printf("getTexturePreview %dx%d (reply %zu bytes)\n", size, size, reply.size());
  for (const Step &st : steps) printStep(st);
  printSamples("page faults of this process (the client)", clientFaults, "  ");
  printSamples("page faults of the service", serviceFaults, "  ");
  printRatio(steps[0], steps[1], 1.2);
  printRatio("service CPU", steps[0].cpuMs, "encoding CPU", steps[1].cpuMs);
  printRatio(steps[0], steps[2]);
  printRatio(steps[0], steps[3]);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  if (int rc = bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  // The same heap policy as the service, so that the encoding alone is measured
  // as the service runs it.
  platform::keepFreedMemoryForReuse();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  printLoad();
  Session s;
  imagingWorkers();  // threads started before timing, as in the service after its first preview
  measureSize(s, 2048, rounds);
  measureSize(s, 4096, std::max(3, rounds / 3));
  printLoad();
  return 0;
}
