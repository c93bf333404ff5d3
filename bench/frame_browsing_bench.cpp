// Reply times of getRootActions (100,000 nested actions) and getTextures (10,000
// textures over 50,000 resources) through the real process, each next to the
// cost of serialising the same reply alone. Goal: within 1.5x of serialisation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

#include "core/envelope.h"
#include "frame_generator.h"
#include "service_client.h"

using namespace tavrix_test;

namespace {

// One running service per capture, started on first use.
struct Replay {
  std::unique_ptr<LibraryDir> lib;
  std::unique_ptr<ServiceClient> svc;
  std::string line;  // the last reply line
};

Replay &replayOf(const std::string &name, const json &capture) {
  static std::map<std::string, Replay> replays;
  Replay &r = replays[name];
  if (r.svc) return r;
  // No trace file: the stand-in records nothing while it is timed.
  r.lib = std::make_unique<LibraryDir>("full", json{{"trace", nullptr}});
  r.svc = std::make_unique<ServiceClient>();
  r.svc->init(r.lib->str());
  std::string path = r.lib->addCaptureJson(name + ".capture", capture);
  if (!r.svc->request("openCapture", {{"path", path}}).contains("result"))
    throw std::runtime_error("openCapture failed");
  if (!r.svc->request("tryReplay")["result"].value("replay", false)) throw std::runtime_error("tryReplay failed");
  return r;
}

std::map<std::string, double> g_meanMs;

void recordMean(benchmark::State &state, const std::string &key, double totalMs) {
  if (state.iterations() > 0) g_meanMs[key] = totalMs / double(state.iterations());
}

void timeReply(benchmark::State &state, Replay &r, const char *method) {
  const std::string request = std::string(R"({"id":7,"method":")") + method + "\"}";
  double totalMs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    r.svc->sendLine(request);
    auto line = r.svc->nextRawLine(std::chrono::seconds(60));
    auto t1 = std::chrono::steady_clock::now();
    if (!line) {
      state.SkipWithError("no reply");
      return;
    }
    totalMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    r.line = std::move(*line);
  }
  state.counters["replyBytes"] = double(r.line.size());
  recordMean(state, method + std::string(" reply"), totalMs);
}

void timeSerialisation(benchmark::State &state, Replay &r, const char *method) {
  if (r.line.empty()) {
    r.svc->sendLine(std::string(R"({"id":7,"method":")") + method + "\"}");
    r.line = r.svc->nextRawLine(std::chrono::seconds(60)).value_or("");
  }
  const json reply = json::parse(r.line);
  double totalMs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::string text = serializeCompact(reply);
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(text.data());
    totalMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
  }
  recordMean(state, method + std::string(" serialise"), totalMs);
}

Replay &actionsReplay() { return replayOf("actions", frame_generator::nestedActions(100, 9, 110)); }
Replay &texturesReplay() { return replayOf("textures", frame_generator::texturesOverResources(10000, 50000)); }

void BM_GetRootActionsReply(benchmark::State &state) { timeReply(state, actionsReplay(), "getRootActions"); }
void BM_GetRootActionsSerialise(benchmark::State &state) {
  timeSerialisation(state, actionsReplay(), "getRootActions");
}
void BM_GetTexturesReply(benchmark::State &state) { timeReply(state, texturesReplay(), "getTextures"); }
void BM_GetTexturesSerialise(benchmark::State &state) { timeSerialisation(state, texturesReplay(), "getTextures"); }

BENCHMARK(BM_GetRootActionsReply)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_GetRootActionsSerialise)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_GetTexturesReply)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_GetTexturesSerialise)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char *method : {"getRootActions", "getTextures"}) {
    auto reply = g_meanMs.find(method + std::string(" reply"));
    auto serialise = g_meanMs.find(method + std::string(" serialise"));
    if (reply == g_meanMs.end() || serialise == g_meanMs.end() || serialise->second <= 0) continue;
    double ratio = reply->second / serialise->second;
    std::printf("%s: reply %.2f ms, serialisation alone %.2f ms, ratio %.2f (goal 1.5: %s)\n", method,
                reply->second, serialise->second, ratio, ratio <= 1.5 ? "met" : "not met");
  }
  return 0;
}
