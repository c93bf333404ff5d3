// The service process: ready line, request loop, tear-down.
#include <iostream>

#include "core/envelope.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "wiring/service.h"

// Hooks are connected before the ready line, so the first request already finds them. Tear-down
// runs once the loop returns.
int main() {
  platform::useBinaryStandardStreams();
  platform::keepFreedMemoryForReuse();
  platform::useHugePagesForLargeBuffers();
  platform::ignoreBrokenPipe();
  platform::enlargeOutputPipe();
  connectRooms();
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  writeJsonLine({{"protocol", "tavrix/1.0"}, {"ready", true}});
  runRequestLoop(serviceMethods());
  tearDownSession();
  return 0;
}
