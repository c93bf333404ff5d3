#!/usr/bin/env bash
# Installs the Debian packages the builds need (the Linux one and the Windows
# one under wine), when any is missing, and the schema check's npm packages
# (tests/schema) as its lock file names them.
set -euo pipefail
packages=(cmake make g++ clang libclang-rt-14-dev pkg-config nlohmann-json3-dev libstb-dev libdeflate-dev libastcenc-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev python3 python3-jsonschema nodejs
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64)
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
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$root/tests/schema/node_modules/ajv/package.json" ] || [ ! -f "$root/tests/schema/node_modules/quicktype/package.json" ]; then
  npm ci --prefix "$root/tests/schema" --no-audit --no-fund --silent
fi
