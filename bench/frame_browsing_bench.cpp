// Reply times of getRootActions (100,000 nested actions) and getTextures (10,000
// textures over 50,000 resources) through the real process, next to the JSON
// library's dump of the same reply and the pipe floor. Goal: within 1.5x of the
// dump. Usage: frame_browsing_bench [rounds]
#include <cstdlib>
#include <memory>

#include "frame_generator.h"
#include "library_dir.h"
#include "reply_bench.h"

using tavrix_test::LibraryDir;

namespace {

// A service with the capture replayed; no trace file, so the stand-in records
// nothing while it is timed.
struct Replay {
  LibraryDir lib{"full", {{"trace", nullptr}}};
  bench::Service svc;

  Replay(const std::string &name, const bench::json &capture) {
    svc.startReplay(lib.str(), lib.addCaptureJson(name + ".capture", capture));
  }
};

}  // namespace

int main(int argc, char **argv) {
  if (int rc = bench::runPipeFloorIfAsked(argc, argv); rc >= 0) return rc;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 60;
  printLoad();
  {
    Replay r("actions", frame_generator::nestedActions(100, 9, 110));
    reply_bench::measureReply("getRootActions, 100,000 actions", r.svc, R"({"id":7,"method":"getRootActions"})",
                              rounds, 1.5);
  }
  {
    Replay r("textures", frame_generator::texturesOverResources(10000, 50000));
    reply_bench::measureReply("getTextures, 10,000 textures over 50,000 resources", r.svc,
                              R"({"id":7,"method":"getTextures"})", rounds, 1.5);
  }
  printLoad();
  return 0;
}
