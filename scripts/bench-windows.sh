#!/usr/bin/env bash
# Builds and runs bench/windows_speed_bench.cpp: the Windows build under wine
# next to the Linux build. Usage:
#   scripts/bench-windows.sh [windows dir] [linux dir] [blocks of 200 round trips] [preview rounds]
# The Windows dir (default build-windows) gets tavrix.exe, the stand-in and the
# benchmark's Windows child (bench/tavrix_bench_child.exe, not in the default
# build); the Linux dir (default build-rel) is a Release tree with the
# benchmarks. JOBS sets the parallel jobs. To pin the run: taskset -c 0-3 scripts/bench-windows.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wdir=${1:-build-windows}
ldir=${2:-build-rel}
shift $(($# < 2 ? $# : 2))
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# The Linux tree's benchmarks need more than the Windows build installs.
"$root/scripts/install-deps.sh" all
JOBS=$jobs TARGETS="tavrix standin_full tavrix_bench_child" "$root/scripts/build-windows.sh" "$wdir"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$ldir" -DCMAKE_BUILD_TYPE=Release -DTAVRIX_BUILD_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build "$ldir" -j "$jobs" --target tavrix standin_full windows_speed_bench
source "$root/scripts/wine-env.sh" "$wdir"
trap wine_env_stop EXIT
"$ldir/bench/windows_speed_bench" "$wine_env_dir" "$@"
