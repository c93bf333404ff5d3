// The pipe floor: a trivial child that answers every request line with the
// same reply bytes, read by the same lean client as the service, so that a
// round trip through it is what the pipes and the client alone cost.
//
// The child is the benchmark binary itself, started again with
// --pipe-floor <file>: a benchmark's main calls runPipeFloorIfAsked first.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "lean_client.h"

namespace bench {

// In the floor child: the ready line, then for every line read the file's
// bytes and a line feed, written as the service writes its replies into a pipe
// as large as the service makes its own. Returns -1 when the binary was not
// started as the floor.
int runPipeFloorIfAsked(int argc, char **argv);

// A floor child answering every line with reply (one line, without its line feed).
class PipeFloor {
 public:
  explicit PipeFloor(std::string_view reply);
  ~PipeFloor();
  PipeFloor(const PipeFloor &) = delete;
  PipeFloor &operator=(const PipeFloor &) = delete;
  LeanClient &client() { return *m_client; }

 private:
  std::filesystem::path m_file;
  std::unique_ptr<LeanClient> m_client;
};

}  // namespace bench
