// Reply times of getRootActions (100,000 nested actions) and getTextures (10,000
// textures over 50,000 resources) through the real process, next to the JSON
// library's dump of the same reply and the pipe floor. Goal: within 1.5x of the
// dump. Usage: frame_browsing_bench [rounds]
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

#include "frame_generator.h"
#include "reply_bench.h"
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

Replay &actionsReplay() { return replayOf("actions", frame_generator::nestedActions(100, 9, 110)); }
Replay &texturesReplay() { return replayOf("textures", frame_generator::texturesOverResources(10000, 50000)); }

}  // namespace

int main(int argc, char **argv) {
  if (int rc = reply_bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  int rounds = argc > 1 ? std::atoi(argv[1]) : 60;
  reply_bench::measureReply("getRootActions, 100,000 actions", *actionsReplay().svc,
                            R"({"id":7,"method":"getRootActions"})", rounds, 1.5);
  reply_bench::measureReply("getTextures, 10,000 textures over 50,000 resources", *texturesReplay().svc,
                            R"({"id":7,"method":"getTextures"})", rounds, 1.5);
  return 0;
}
