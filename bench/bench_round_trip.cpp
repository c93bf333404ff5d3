// Request round trip through the real process for a trivial request, next to a
// bare pipe echo child measured in the same run; and base64Encode next to memcpy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/convert.h"
#include "service_client.h"

extern char **environ;

namespace {

// A child on two pipes, read synchronously so no thread hand-off is measured.
class PipeChild {
 public:
  explicit PipeChild(std::vector<std::string> argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (std::string &a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&m_pid, args[0], &fa, nullptr, args.data(), environ) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ~PipeChild() {
    close(m_in);
    close(m_out);
    int status;
    waitpid(m_pid, &status, 0);
  }
  void send(const std::string &line) {
    std::string s = line + "\n";
    if (write(m_in, s.data(), s.size()) != ssize_t(s.size())) throw std::runtime_error("write");
  }
  std::string readLine() {
    for (;;) {
      size_t nl = m_buf.find('\n');
      if (nl != std::string::npos) {
        std::string line = m_buf.substr(0, nl);
        m_buf.erase(0, nl + 1);
        return line;
      }
      char tmp[4096];
      ssize_t n = read(m_out, tmp, sizeof tmp);
      if (n <= 0) throw std::runtime_error("child ended");
      m_buf.append(tmp, size_t(n));
    }
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
  std::string m_buf;
};

const std::string kRequest = R"({"id":7,"method":"getVersion"})";

void BM_PipeEcho(benchmark::State &state) {
  PipeChild child({"/bin/cat"});
  for (auto _ : state) {
    child.send(kRequest);
    benchmark::DoNotOptimize(child.readLine());
  }
}
BENCHMARK(BM_PipeEcho)->UseRealTime();

void BM_ServiceGetVersion(benchmark::State &state) {
  PipeChild svc({tavrix_test::binaryPath()});
  svc.readLine();  // ready line
  std::string dir = tavrix_test::standinPath();
  dir = dir.substr(0, dir.rfind('/'));
  svc.send(R"({"id":1,"method":"init","params":{"renderdocPath":")" + dir + R"("}})");
  if (svc.readLine().find("\"result\"") == std::string::npos) {
    state.SkipWithError("init failed");
    return;
  }
  for (auto _ : state) {
    svc.send(kRequest);
    benchmark::DoNotOptimize(svc.readLine());
  }
}
BENCHMARK(BM_ServiceGetVersion)->UseRealTime();

std::vector<uint8_t> randomBytes(size_t n) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(42);
  for (auto &b : v) b = uint8_t(rng());
  return v;
}

void BM_Memcpy(benchmark::State &state) {
  std::vector<uint8_t> src = randomBytes(size_t(state.range(0)));
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(16 << 20);

void BM_Base64Encode(benchmark::State &state) {
  std::vector<uint8_t> src = randomBytes(size_t(state.range(0)));
  for (auto _ : state) {
    std::string out = base64Encode(src);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
