#include "imaging/imaging_workers.h"

#include <memory>

#include "platform/cpu.h"

namespace {

std::unique_ptr<WorkerPool> g_imagingWorkers;

}  // namespace

WorkerPool &imagingWorkers() {
  if (!g_imagingWorkers) {
    // The waiting thread works too: one worker fewer than the cores the
    // process may run on (a pinned service on a large machine has few).
    g_imagingWorkers = std::make_unique<WorkerPool>(platform::usableCores() - 1);
  }
  return *g_imagingWorkers;
}

void stopImagingWorkers() { g_imagingWorkers.reset(); }
