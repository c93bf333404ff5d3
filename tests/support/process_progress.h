// What tells a service that works from one that is stuck, read from /proc:
// the processor time it (and, under wine, the wine server) took, and whether
// it waits for its turn on a busy core.
#pragma once

namespace tavrix_test {

// The processor time in clock ticks that the process took so far, with that
// of every wine server when countWineServer; -1 when unknown.
long long progressTicks(int pid, bool countWineServer);

// The processor time of every wine server: a wine process waits on its
// server for much of what it does, and on busy cores the server's turn is
// what it waits for.
long long wineServerTicks();

// A service waiting for its turn on busy cores is not stuck.
bool isRunnable(int pid);

}  // namespace tavrix_test
