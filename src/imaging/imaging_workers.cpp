#include "imaging/imaging_workers.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace {

std::unique_ptr<WorkerPool> g_imagingWorkers;

}  // namespace

WorkerPool &imagingWorkers() {
  if (!g_imagingWorkers) {
    // The waiting thread works too: one worker fewer than the cores.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    g_imagingWorkers = std::make_unique<WorkerPool>(cores - 1);
  }
  return *g_imagingWorkers;
}

void stopImagingWorkers() { g_imagingWorkers.reset(); }
