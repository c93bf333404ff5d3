#!/usr/bin/env bash
# Installs the Debian packages a build needs, when any is missing:
#   scripts/install-deps.sh demo  the Linux build of the service, the stand-in
#                                 and the session tool, without tests or
#                                 benchmarks (what scripts/demo.sh builds)
#   scripts/install-deps.sh windows  the Windows build (scripts/build-windows.sh):
#                                 cmake, make, the headers it shares with
#                                 Linux, GoogleTest's sources for its unit
#                                 tests, the cross compiler and its zlib, and
#                                 wine to run what it builds
#   scripts/install-deps.sh [all] everything scripts/test.sh uses besides: the
#                                 test and benchmark libraries, clang and
#                                 clang-format, the Windows cross-compiler and
#                                 wine, the schema check's python3 and node
#                                 with its npm packages (tests/schema, as its
#                                 lock file names them)
#   scripts/install-deps.sh measure  all, and stress-ng, which keeps cores busy
#                                 for scripts/measure-test-run.sh
set -euo pipefail
set_name=${1:-all}
demo=(cmake make g++ pkg-config nlohmann-json3-dev libstb-dev libdeflate-dev libastcenc-dev)
windows=(cmake make nlohmann-json3-dev libstb-dev googletest g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64)
case "$set_name" in
  demo) packages=("${demo[@]}") ;;
  windows) packages=("${windows[@]}") ;;
  all)
    packages=("${demo[@]}" clang libclang-rt-14-dev clang-format googletest libgtest-dev libgmock-dev
      libbenchmark-dev python3 python3-jsonschema nodejs g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64)
    # Debian's nodejs comes without npm; a node that brings its own npm has none to add.
    command -v npm >/dev/null 2>&1 || packages+=(npm)
    ;;
  measure)
    "$0" all
    packages=(stress-ng)
    ;;
  *)
    echo "usage: $0 [demo|windows|all|measure]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
[ "$set_name" = all ] || exit 0
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$root/tests/schema/node_modules/ajv/package.json" ] || [ ! -f "$root/tests/schema/node_modules/quicktype/package.json" ]; then
  npm ci --prefix "$root/tests/schema" --no-audit --no-fund --silent
fi
