#!/usr/bin/env bash
# Builds the Windows service with mingw-w64: scripts/build-windows.sh [dir] [cmake options...]
# makes <dir>/tavrix.exe, the stand-in at <dir>/standin/<variant>/renderdoc.dll
# for every variant and the Windows unit tests (<dir>/tests/windows). Outside a
# Debug build the program's and the DLLs' debug info goes into a .debug file
# beside each (cmake/windows.cmake). The
# default dir is build-windows. JOBS sets the parallel jobs (default: one per
# core); TARGETS (names separated by blanks) builds only those. ccache is used
# when present, unless CCACHE_DISABLE is set. It installs only the packages the
# Windows build needs (scripts/install-deps.sh windows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-windows}
[ $# -gt 0 ] && shift
"$root/scripts/install-deps.sh" windows
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
launcher=()
[ -z "${CCACHE_DISABLE:-}" ] && command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
mkdir -p "$dir"
# The build runs the unit tests under wine to list them.
source "$root/scripts/wine-env.sh" "$dir"
trap wine_env_stop EXIT
cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIX_BUILD_BENCH=OFF "${launcher[@]}" "$@" >/dev/null
targets=()
for t in ${TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$jobs" "${targets[@]}"
