#!/usr/bin/env bash
# Builds and runs every test: once plain, once with AddressSanitizer and
# UndefinedBehaviorSanitizer. Both builds treat warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
# Most protocol tests wait on the replay start's 5-second watchdog step rather
# than compute, so more of them run at once than there are cores.
test_jobs=$((jobs * 4 > 16 ? jobs * 4 : 16))

scripts/build.sh build -DTAVRIX_WERROR=ON
(cd build && ctest -j "$test_jobs" --output-on-failure)

scripts/build.sh build-asan -DTAVRIX_WERROR=ON -DTAVRIX_SANITIZE=ON -DTAVRIX_BUILD_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -j "$test_jobs" --output-on-failure)
