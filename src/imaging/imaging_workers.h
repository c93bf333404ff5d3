// The imaging room's worker pool, for encoding work that can use every core.
// Request thread only: created on first use, stopped and joined by
// stopImagingWorkers (the exit tear-down) or at process exit.
#pragma once

#include "imaging/worker_pool.h"

WorkerPool &imagingWorkers();
void stopImagingWorkers();
