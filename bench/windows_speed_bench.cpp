// The Windows build under wine next to the Linux build, in one run with the
// ways interleaved round by round:
// - the getVersion round trip of each service against its pipe floor, timed
//   in blocks of 200 round trips as bench_round_trip times them: for Linux the
//   floor child of the other benchmarks, for wine a Windows echo child
//   (tavrix_bench_child --echo) under the same wine prefix;
// - a 2048x2048 getTexturePreview of each against encodePNGToMemory of the
//   same pixels alone: for Linux in this process, for wine in a Windows child
//   (tavrix_bench_child --encode) that encodes once per line it reads and
//   answers with the time it took, so that the encoding runs as Windows code
//   (zlib behind the deflate calls) under wine too; and, as in
//   texture_preview_bench, the library's calls of one preview made with the
//   stand-in loaded in the process (this one; the Windows child), then the
//   encoding, so that each service's own part is apart from its library's.
// Medians with p10..p90 of each way and of the per-round ratios.
// Usage (with the environment of scripts/wine-env.sh; scripts/bench-windows.sh
// builds and runs it): windows_speed_bench [windows build dir] [blocks of round trips] [preview rounds]
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_service.h"
#include "bench_stats.h"
#include "imaging/image_encoding_detail.h"
#include "imaging/imaging_workers.h"
#include "in_process_library.h"
#include "lean_client.h"
#include "library_dir.h"
#include "pipe_floor.h"
#include "platform/memory.h"
#include "preview_pixels.h"

namespace fs = std::filesystem;
using bench::json;
using bench::pixelsOf;
using tavrix_test::LibraryDir;

namespace {

fs::path g_windowsDir;

// A Linux path as the Windows build under wine names it: drive Z: is the root.
std::string windowsPath(const fs::path &p) {
  std::string text = fs::absolute(p).string();
  for (char &c : text)
    if (c == '/') c = '\\';
  return "Z:" + text;
}

std::vector<std::string> underWine(std::vector<std::string> command) {
  const char *wine = std::getenv("WINE");
  command.insert(command.begin(), wine && *wine ? wine : "/usr/bin/wine");
  return command;
}

std::vector<std::string> windowsService() { return underWine({(g_windowsDir / "tavrix.exe").string()}); }

std::vector<std::string> windowsChild(std::vector<std::string> args) {
  args.insert(args.begin(), (g_windowsDir / "bench" / "tavrix_bench_child.exe").string());
  return underWine(std::move(args));
}

// A library directory holding the Windows stand-in in place of the Linux one.
std::unique_ptr<LibraryDir> windowsLibrary(json world) {
  auto lib = std::make_unique<LibraryDir>("full", std::move(world));
  fs::remove(lib->path() / "renderdoc.dll");
  fs::create_symlink(g_windowsDir / "standin" / "full" / "renderdoc.dll", lib->path() / "renderdoc.dll");
  return lib;
}

// A file of bytes for a child to read, removed at the end.
struct BytesFile {
  fs::path path;
  BytesFile(const std::string &tag, const void *data, size_t size)
      : path(fs::temp_directory_path() / ("tavrix-winbench-" + std::to_string(::getpid()) + "-" + tag)) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char *>(data), std::streamsize(size));
  }
  ~BytesFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

constexpr int kPerBlock = 200;

void roundTrips(int blocks) {
  const std::string request = R"({"id":7,"method":"getVersion"})";
  LibraryDir linuxLib("full", {{"trace", nullptr}});
  std::unique_ptr<LibraryDir> windowsLib = windowsLibrary({{"trace", nullptr}});
  bench::Service linuxSvc;
  linuxSvc.result("init", {{"renderdocPath", linuxLib.str()}});
  bench::Service windowsSvc(windowsService());
  windowsSvc.result("init", {{"renderdocPath", windowsPath(windowsLib->path())}});
  const std::string linuxReply(linuxSvc.client().roundTrip(request));
  const std::string windowsReply(windowsSvc.client().roundTrip(request));
  bench::PipeFloor linuxFloor(linuxReply);
  BytesFile echoed("echo.txt", windowsReply.data(), windowsReply.size());
  bench::LeanClient windowsFloor(windowsChild({"--echo", windowsPath(echoed.path)}));
  windowsFloor.readLine();  // the ready line

  std::vector<Step> steps;
  steps.push_back({"Linux service getVersion", linuxSvc.client().roundTripBlock(request, kPerBlock)});
  steps.push_back({"Linux pipe floor", linuxFloor.client().roundTripBlock(request, kPerBlock)});
  steps.push_back({"wine service getVersion", windowsSvc.client().roundTripBlock(request, kPerBlock)});
  steps.push_back({"wine echo child", windowsFloor.roundTripBlock(request, kPerBlock)});
  interleave(steps, blocks);
  std::printf("getVersion round trip (replies %zu / %zu bytes), %d blocks of %d of each, interleaved (us a round trip)\n",
              linuxReply.size(), windowsReply.size(), blocks, kPerBlock);
  for (Step &s : steps) {
    for (double &v : s.ms.ms) v *= 1000.0 / kPerBlock;
    printSamples(s.name, s.ms, "us");
  }
  printRatio(steps[0], steps[1]);
  printRatio(steps[2], steps[3]);
  printRatio(steps[3], steps[1]);
  printRatio(steps[2], steps[0]);
  std::fflush(stdout);
}

void previews(int size, int rounds) {
  // clang-format off
  const json capture = {{"driver", "D3D11"}, {"actions", {{{"eventId", 1}, {"flags", 2}}}},
                        {"textures", {{{"id", size}, {"width", size}, {"height", size}, {"creationFlags", 0x2},
                                       {"format", {{"type", 0}, {"compType", 2}, {"compCount", 4}, {"compByteWidth", 1}}},
                                       {"pixels", {{"pattern", "photo"}, {"seed", 5}}}}}}};
  // clang-format on
  LibraryDir linuxLib("full", {{"trace", ""}});
  std::unique_ptr<LibraryDir> windowsLib = windowsLibrary({{"trace", ""}});
  const std::string linuxCapture = linuxLib.addCaptureJson("bench.capture", capture);
  const std::string windowsCapture = windowsPath(windowsLib->addCaptureJson("bench.capture", capture));
  bench::Service linuxSvc;
  linuxSvc.startReplay(linuxLib.str(), linuxCapture);
  bench::Service windowsSvc(windowsService());
  windowsSvc.startReplay(windowsPath(windowsLib->path()), windowsCapture);
  InProcessLibrary library(linuxLib.str(), linuxCapture, 1);
  const std::string request =
      R"({"id":7,"method":"getTexturePreview","params":{"resourceId":)" + std::to_string(size) + "}}";
  // The first preview of each makes the library's pixels and its output.
  const std::string linuxReply(linuxSvc.client().roundTrip(request));
  const std::string windowsReply(windowsSvc.client().roundTrip(request));
  const std::vector<uint8_t> pixels = pixelsOf(linuxReply, size);
  if (pixelsOf(windowsReply, size) != pixels) throw std::runtime_error("the two builds previewed other pixels");
  BytesFile raw("pixels.rgba", pixels.data(), pixels.size());
  bench::LeanClient encoder(windowsChild(
      {"--encode", windowsPath(raw.path), std::to_string(size), windowsPath(windowsLib->path()), windowsCapture}));
  if (encoder.readLine() != "ready") throw std::runtime_error("the encoding child did not start");

  Samples windowsEncodeInside, windowsLibraryInside;  // the child's own times
  std::vector<Step> steps;
  steps.push_back({"Linux service round trip", [&] {
                     if (linuxSvc.client().roundTrip(request).size() != linuxReply.size())
                       throw std::runtime_error("another reply");
                   }});
  steps.push_back({"Linux encodePNGToMemory alone", [&] {
                     std::vector<uint8_t> png;
                     encodePNGToMemory(pixels, uint32_t(size), uint32_t(size), png);
                   }});
  steps.push_back({"wine service round trip", [&] {
                     if (windowsSvc.client().roundTrip(request).size() != windowsReply.size())
                       throw std::runtime_error("another reply");
                   }});
  steps.push_back({"wine encodePNGToMemory alone, one line", [&] {
                     const std::string_view line = encoder.roundTrip("encode");
                     windowsEncodeInside.add(std::strtod(std::string(line).c_str(), nullptr));
                   }});
  steps.push_back({"Linux library calls, then encoding", [&] {
                     library.previewCalls(size);
                     std::vector<uint8_t> png;
                     encodePNGToMemory(pixels, uint32_t(size), uint32_t(size), png);
                   }});
  steps.push_back({"wine library calls, then encoding", [&] {
                     const std::string_view line = encoder.roundTrip("library");
                     windowsLibraryInside.add(std::strtod(std::string(line).c_str(), nullptr));
                   }});
  interleave(steps, rounds);
  windowsEncodeInside.ms.erase(windowsEncodeInside.ms.begin());  // the warm-up round's
  windowsLibraryInside.ms.erase(windowsLibraryInside.ms.begin());
  std::printf("getTexturePreview %dx%d (replies %zu / %zu bytes), %d rounds, interleaved\n", size, size,
              linuxReply.size(), windowsReply.size(), rounds);
  for (const Step &s : steps) printStep(s);
  printSamples("wine encodePNGToMemory, timed in the child", windowsEncodeInside);
  printSamples("wine library calls + encoding, in the child", windowsLibraryInside);
  printRatio(steps[0], steps[1]);
  printRatio(steps[2], steps[3]);
  printRatio(steps[2].name, steps[2].ms, "wine encoding timed in the child", windowsEncodeInside);
  printRatio(steps[0], steps[4]);
  printRatio(steps[2], steps[5]);
  printRatio(steps[3], steps[1]);
  printRatio(steps[2], steps[0]);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  if (int rc = bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  platform::keepFreedMemoryForReuse();  // as the service runs
  g_windowsDir = fs::absolute(argc > 1 ? argv[1] : "build-windows");
  const int blocks = argc > 2 ? std::atoi(argv[2]) : 31;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;
  if (!std::getenv("WINEPREFIX")) {
    std::fprintf(stderr, "windows_speed_bench: WINEPREFIX is not set (run it through scripts/bench-windows.sh)\n");
    return 2;
  }
  for (const fs::path &p : {g_windowsDir / "tavrix.exe", g_windowsDir / "bench" / "tavrix_bench_child.exe",
                            g_windowsDir / "standin" / "full" / "renderdoc.dll"})
    if (!fs::exists(p)) {
      std::fprintf(stderr, "windows_speed_bench: %s is missing (run it through scripts/bench-windows.sh)\n",
                   p.c_str());
      return 2;
    }
  printLoad();
  imagingWorkers();  // threads started before timing, as in the service after its first preview
  roundTrips(blocks);
  previews(2048, rounds);
  printLoad();
  return 0;
}
