// getPipelineState of a draw with 256 descriptor accesses over 4 stores, in a
// capture of 20,000 resources, through the real process; next to it, the JSON
// library's dump of the same reply and the pipe floor. The goal: within twice
// the dump. The stand-in leaves its pipeline calls untraced here (each traced
// call checks its world file, a cost of the test equipment, not of the
// service); the traced variant shows what that checking adds.
// Usage: pipeline_state_bench [rounds]
#include <cstdlib>
#include <memory>
#include <string>

#include "library_dir.h"
#include "reply_bench.h"

using bench::json;
using tavrix_test::LibraryDir;

namespace {

constexpr int kResources = 20000;
constexpr int kTextures = 4000;  // the first ids of the resource list
constexpr int kStores = 4;
constexpr int kAccessesPerStore = 64;  // 48 images, 8 samplers, 8 constant buffers
constexpr uint32_t kDrawEvent = 3;

json makeCapture(bool traced) {
  json c = {{"driver", "D3D11"}};
  c["pipeline"]["traceCalls"] = traced;
  json &resources = c["resources"];
  json &textures = c["textures"];
  for (int i = 1; i <= kResources; i++) {
    resources.push_back({{"id", i}, {"type", i <= kTextures ? 4 : 5}, {"name", "Resource " + std::to_string(i)}});
    if (i <= kTextures) {
      // A few render targets and depth buffers among many shader-read textures.
      uint32_t flags = i % 50 == 0   ? 0x3
                       : i % 97 == 0 ? 0x5
                                     : 0x1;
      if (i == 1) flags = 0x12;
      textures.push_back({{"id", i}, {"width", 1920}, {"height", 1080}, {"creationFlags", flags}});
    }
  }
  c["actions"] = {{{"eventId", 1}, {"flags", {"Clear"}}, {"copyDestination", 2}},
                  {{"eventId", 2}, {"flags", {"Drawcall"}}, {"outputs", {2}}},
                  {{"eventId", kDrawEvent}, {"flags", {"Drawcall", "Indexed"}}, {"outputs", {2}}, {"depthOut", 97}}};

  json reflection = {{"entryPoint", "PSMain"}};
  json accesses = json::array();
  for (int s = 0; s < kStores; s++) {
    reflection["readOnlyResources"].push_back(
        {{"name", "textures" + std::to_string(s)}, {"isTexture", true}, {"bindArraySize", 48}, {"fixedBindNumber", s}});
    reflection["samplers"].push_back({{"name", "samplers" + std::to_string(s)}, {"bindArraySize", 8}});
    reflection["constantBlocks"].push_back({{"name", "cb" + std::to_string(s)}, {"byteSize", 256}, {"variables", 16}});
    json &store = c["pipeline"]["descriptorStores"][std::to_string(1000000 + s)];
    for (int k = 0; k < kAccessesPerStore; k++) {
      uint32_t offset = uint32_t(k) * 32;
      int type = k < 48   ? 4
                 : k < 56 ? 2
                          : 1;
      int resource = 10 + s * 900 + k * 7;  // textures for images, and buffers for constants
      if (type == 1) resource = kTextures + 100 + s * 8 + k;
      if (type == 2)
        store["samplers"].push_back({{"offset", offset}, {"object", kTextures + 50 + s * 8 + (k % 4)}, {"filter", {{"minify", 2}}}});
      else
        store["descriptors"].push_back({{"offset", offset}, {"resource", resource}, {"byteSize", type == 1 ? 256 : 0}});
      int index = s;
      int element = type == 4   ? k
                    : type == 2 ? k - 48
                                : k - 56;
      // clang-format off
      accesses.push_back({{"stage", 4}, {"type", type}, {"index", index}, {"arrayElement", element},
                          {"descriptorStore", 1000000 + s}, {"byteOffset", offset}, {"byteSize", 32}});
      // clang-format on
    }
  }
  // The stores' runs interleave: 16 accesses of each store in turn.
  json interleaved = json::array();
  for (int run = 0; run < kAccessesPerStore / 16; run++)
    for (int s = 0; s < kStores; s++)
      for (int k = 0; k < 16; k++) interleaved.push_back(accesses[size_t(s * kAccessesPerStore + run * 16 + k)]);

  c["pipeline"]["reflections"]["19001"] = reflection;
  c["pipeline"]["reflections"]["19000"] = {{"entryPoint", "VSMain"},
                                           {"inputSignature", {{{"semanticName", "POSITION"}}, {{"semanticName", "TEXCOORD"}}}}};
  json d3d11 = {
      {"vertexShader", {{"resourceId", 19000}}},
      {"pixelShader", {{"resourceId", 19001}}},
      {"inputAssembly",
       {{"bytecode", 19000},
        {"topology", 5},
        {"indexBuffer", {{"resourceId", 19500}, {"byteStride", 2}}},
        {"vertexBuffers", {{{"resourceId", 19501}, {"byteStride", 20}}}},
        {"layouts",
         {{{"semanticName", "POSITION"}, {"format", {{"compType", 1}, {"compCount", 3}, {"compByteWidth", 4}}}},
          {{"semanticName", "TEXCOORD"}, {"byteOffset", 4294967295u}, {"format", {{"compType", 1}, {"compCount", 2}, {"compByteWidth", 4}}}}}}}},
      {"outputMerger",
       {{"renderTargets", {2, 0}},
        {"depthTarget", 97},
        {"blendState", {{"blends", {{{"enabled", true}}}}, {"blendFactor", {1, 1, 1, 1}}}}}},
  };
  c["pipeline"]["events"] = {{{"eventId", 0}, {"D3D11", d3d11}, {"descriptorAccess", interleaved}}};
  return c;
}

// One service with the capture replayed.
struct Session {
  LibraryDir lib{"full", {{"trace", ""}}};  // no trace file: its writes would dominate
  bench::Service svc;
  std::string request = json{{"id", 7}, {"method", "getPipelineState"}, {"params", {{"eventId", kDrawEvent}}}}.dump();

  explicit Session(bool traced) {
    svc.startReplay(lib.str(), lib.addCaptureJson("bench.capture", makeCapture(traced)));
    json parsed = json::parse(roundTrip());
    if (!parsed.contains("result") || parsed["result"]["stageResources"]["pixel"]["textures"].size() != 192)
      throw std::runtime_error("unexpected reply: " + parsed.dump().substr(0, 200));
  }
  std::string_view roundTrip() { return svc.client().roundTrip(request); }
};

}  // namespace

int main(int argc, char **argv) {
  if (int rc = bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  printLoad();
  Session untraced(false);
  reply_bench::measureReply("getPipelineState, 256 descriptor accesses, 20,000 resources", untraced.svc,
                            untraced.request, rounds, 2.0);
  // What the stand-in's own call tracing adds (test equipment, not the service).
  Session traced(true);
  std::vector<Step> steps;
  steps.push_back({"untraced stand-in", [&] { untraced.roundTrip(); }});
  steps.push_back({"traced stand-in", [&] { traced.roundTrip(); }});
  interleave(steps, rounds / 3);
  std::printf("getPipelineState with the stand-in's calls traced\n");
  for (const Step &st : steps) printStep(st);
  printLoad();
  return 0;
}
