// Feeds fuzzed bytes to the request loop's line handling, in process: each
// input is split into lines as the loop reads them, each line is answered as
// the loop answers it, and what reaches standard output for it must be exactly
// one well-formed reply line (none for an empty line), notifications aside.
//
// Built twice: before init (TAVRIX_FUZZ_LIVE 0), and with the stand-in bound
// and a replay started on tests/fixtures/session/frame.capture (TAVRIX_FUZZ_LIVE 1).
// In the live form the lines whose method would end that replay (openCapture,
// closeCapture, setReplayHost, disconnectReplayHost) are withheld, since each
// restart costs the watchdog's 5-second step, and so are launchCapture and
// attachCapture, which make folders at the paths they are given; should the
// replay end all the same, it is started again after the input. The capture's
// textures save as "no-file", so saveTexture writes nothing either.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/session_state.h"
#include "platform/process.h"
#include "wiring/service.h"

namespace fs = std::filesystem;

namespace {

int g_reportFd = -1;    // the harness's own standard error, kept before libFuzzer may close it
int g_outputFd = -1;    // what the service writes to standard output lands here
fs::path g_sessionDir;  // the working directory; live, also the stand-in's folder and the capture's
std::string g_fuzzCapture;
unsigned g_replayRestarts = 0;

void report(const std::string &text) {
  if (write(g_reportFd, text.data(), text.size()) < 0) {
  }
}

[[noreturn]] void fail(const std::string &what, std::string_view line, const std::string &output) {
  std::string text = "request fuzzer: " + what + "\n  line: " + json(std::string(line.substr(0, 2048))).dump(-1, ' ', true, json::error_handler_t::replace) +
                     "\n  output: " + json(output.substr(0, 4096)).dump(-1, ' ', true, json::error_handler_t::replace) + "\n";
  report(text);
  std::abort();
}

std::string takeOutput() {
  struct stat st {};
  fstat(g_outputFd, &st);
  std::string out(size_t(st.st_size), '\0');
  if (!out.empty() && pread(g_outputFd, out.data(), out.size(), 0) != ssize_t(out.size())) out.clear();
  if (ftruncate(g_outputFd, 0) != 0 || lseek(1, 0, SEEK_SET) != 0) std::abort();
  return out;
}

bool isInt32(const json &v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>() <= uint64_t(INT32_MAX);
  if (!v.is_number_integer()) return false;
  const int64_t n = v.get<int64_t>();
  return n >= INT32_MIN && n <= INT32_MAX;
}

// Empty when the line is a well-formed envelope; otherwise what is wrong.
std::string envelopeFault(const std::string &text, const json &v) {
  if (!isInt32(v["id"])) return "id is not a 32-bit integer";
  if (v.size() != 2) return "envelope has other members";
  if (v.contains("result")) return text.rfind("{\"id\":", 0) == 0 ? "" : "members out of order";
  if (!v.contains("error")) return "neither result nor error";
  const json &e = v["error"];
  if (!e.is_object() || e.size() != 2 || !isInt32(e["code"]) || e["code"].get<int64_t>() >= 0 ||
      !e["message"].is_string())
    return "error is not {code < 0, message}";
  return text.rfind("{\"error\":{\"code\":", 0) == 0 ? "" : "members out of order";
}

// Answers one line and checks what was written for it.
bool answerAndCheck(const std::string &line) {
  const bool stop = answerLine(serviceMethods(), line);
  const std::string out = takeOutput();
  size_t replies = 0;
  for (size_t start = 0; start < out.size();) {
    const size_t end = out.find('\n', start);
    if (end == std::string::npos) fail("output does not end with a line feed", line, out);
    const std::string text = out.substr(start, end - start);
    start = end + 1;
    const json v = json::parse(text, nullptr, false);
    if (v.is_discarded() || !v.is_object()) fail("output line is not one JSON object", line, out);
    if (!v.contains("id")) {
      if (!v["method"].is_string() || !v["params"].is_object()) fail("line is neither reply nor notification", line, out);
      continue;
    }
    if (std::string fault = envelopeFault(text, v); !fault.empty()) fail(fault, line, out);
    replies++;
  }
  if (replies != (line.empty() ? 0u : 1u)) fail(std::to_string(replies) + " replies", line, out);
  return stop;
}

#if TAVRIX_FUZZ_LIVE
bool withheld(const std::string &line) {
  const json v = json::parse(line, nullptr, false);
  if (!v.is_object()) return false;
  auto it = v.find("method");
  if (it == v.end() || !it->is_string()) return false;
  const std::string &m = it->get_ref<const std::string &>();
  return m == "openCapture" || m == "closeCapture" || m == "setReplayHost" || m == "disconnectReplayHost" ||
         m == "launchCapture" || m == "attachCapture";
}

void startReplay() {
  answerAndCheck(json({{"id", 1}, {"method", "openCapture"}, {"params", {{"path", g_fuzzCapture}}}}).dump());
  answerAndCheck(R"({"id":2,"method":"tryReplay"})");
  if (!g_replay) {
    report("request fuzzer: the replay did not start\n");
    std::abort();
  }
}
#else
bool withheld(const std::string &) { return false; }
#endif

// No tear-down at the end: the stand-in's own statics are gone by the time
// libFuzzer's exit runs this, and every input is checked already.
void atExit() {
  std::error_code ec;
  fs::remove_all(g_sessionDir, ec);
  if (TAVRIX_FUZZ_LIVE) report("request fuzzer: the replay was started again " + std::to_string(g_replayRestarts) + " times\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_reportFd = dup(2);
  platform::ignoreBrokenPipe();

  std::string dir = (fs::temp_directory_path() / "tavrix-fuzz-XXXXXX").string();
  if (!mkdtemp(dir.data())) std::abort();
  g_sessionDir = dir;
  fs::current_path(g_sessionDir);

  // As main prepares the rooms and the streams.
  connectRooms();
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  g_outputFd = memfd_create("tavrix-fuzz-output", 0);
  if (g_outputFd < 0 || dup2(g_outputFd, 1) != 1) std::abort();
  std::atexit(atExit);

#if TAVRIX_FUZZ_LIVE
  // Before init the working directory holds no library, so no fuzzed path finds one nearby.
  fs::create_symlink(TAVRIX_STANDIN, g_sessionDir / "renderdoc.dll");
  fs::copy_file(TAVRIX_FUZZ_CAPTURE, g_sessionDir / "session.capture");
  g_fuzzCapture = (g_sessionDir / "session.capture").string();
  answerAndCheck(json({{"id", 0}, {"method", "init"}, {"params", {{"renderdocPath", g_sessionDir.string()}}}}).dump());
  if (!g_dll.loaded) std::abort();
  startReplay();
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  // Lines as std::getline gives them: a last line without a line feed counts.
  for (size_t start = 0; start < input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string line(input.substr(start, end - start));
    start = end + 1;
    if (withheld(line)) continue;
    if (answerAndCheck(line)) break;
  }

  // Back to where every input starts.
  std::error_code ec;
  fs::current_path(g_sessionDir, ec);
#if TAVRIX_FUZZ_LIVE
  if (!g_replay) {
    g_replayRestarts++;
    startReplay();
  }
#else
  if (g_dll.loaded) tearDownSession();
#endif
  return 0;
}
