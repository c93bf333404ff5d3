// What /proc tells of the service: what tells one that works from one that is
// stuck (the processor time it and, under wine, the wine server took, and
// whether it waits for its turn on a busy core), and which wine servers serve
// the run's prefix.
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

// Throws std::runtime_error when the prefix's wine server is not the run's
// alone: the one whose pid scripts/wine-env.sh exports
// (TAVRIX_WINE_SERVER_PID), or without it the first one found.
void checkTheRunsWineServer();

}  // namespace tavrix_test
