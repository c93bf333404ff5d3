// The Windows children of windows_speed_bench, one program in two ways:
//   --echo <file>              the pipe floor: a ready line, then for every line
//                              read the file's bytes and a line feed;
//   --encode <pixels> <width> <library dir> <capture>
//                              for every line read, encodePNGToMemory of the
//                              file's RGBA pixels (width x width), answered with
//                              the milliseconds it took and the PNG's size; a
//                              line "library" first makes the library calls of
//                              one preview, the stand-in loaded in this process
//                              as texture_preview_bench loads it on Linux.
// Both read and write their standard handles directly, as the service does.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/image_encoding_detail.h"
#include "imaging/imaging_workers.h"
#include "in_process_library.h"
#include "platform/memory.h"

namespace {

HANDLE g_in, g_out;

bool writeAll(const char *data, size_t size) {
  while (size > 0) {
    DWORD n = 0;
    if (!WriteFile(g_out, data, DWORD(size), &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

std::string readFile(const char *path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Calls answer(line, reply) for every line read until the input ends.
template <class F>
int eachLine(F &&answer) {
  std::vector<char> in(1 << 16);
  std::string line, reply;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(g_in, in.data(), DWORD(in.size()), &n, nullptr) || n == 0) return 0;
    for (DWORD i = 0; i < n; i++) {
      if (in[i] != '\n') {
        line.push_back(in[i]);
        continue;
      }
      answer(line, reply);
      line.clear();
      if (!writeAll(reply.data(), reply.size())) return 1;
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  g_in = GetStdHandle(STD_INPUT_HANDLE);
  g_out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (argc == 3 && std::strcmp(argv[1], "--echo") == 0) {
    const std::string reply = readFile(argv[2]) + "\n";
    static const char kReady[] = "{\"protocol\":\"tavrix/1.0\",\"ready\":true}\n";
    if (!writeAll(kReady, sizeof kReady - 1)) return 1;
    return eachLine([&](const std::string &, std::string &out) { out = reply; });
  }
  if (argc == 6 && std::strcmp(argv[1], "--encode") == 0) {
    platform::keepFreedMemoryForReuse();  // as the service runs
    const std::string bytes = readFile(argv[2]);
    const std::vector<uint8_t> rgba(bytes.begin(), bytes.end());
    const uint32_t width = uint32_t(std::atoi(argv[3]));
    if (width == 0 || rgba.size() != size_t(width) * width * 4) return 2;
    InProcessLibrary library(argv[4], argv[5], 1);
    imagingWorkers();  // threads started before timing, as in the service after its first preview
    if (!writeAll("ready\n", 6)) return 1;
    return eachLine([&](const std::string &line, std::string &out) {
      std::vector<uint8_t> png;
      const auto t0 = std::chrono::steady_clock::now();
      if (line == "library") library.previewCalls(int(width));
      encodePNGToMemory(rgba, width, width, png);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      char text[64];
      std::snprintf(text, sizeof text, "%.4f %zu\n", ms, png.size());
      out = text;
    });
  }
  std::fprintf(stderr, "usage: tavrix_bench_child --echo <file> | --encode <pixels> <width> <library dir> <capture>\n");
  return 2;
}
