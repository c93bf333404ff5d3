#!/usr/bin/env bash
# Checks that the C++ files of src, standin, clients, tests, tools and bench keep the
# layout of .clang-format (clang-format --dry-run --Werror), as .clang-format
# says of the whole tree; lists the files that do not and fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -d '' files < <(find src standin clients tests tools bench -path tests/schema/node_modules -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
# One clang-format for all the files; each finding starts "<file>:<line>:<col>: error:".
if report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  echo "layout: the ${#files[@]} C++ files keep .clang-format"
  exit 0
fi
off=$(grep -oE '^[^:[:space:]]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u || true)
echo "These files do not keep the layout of .clang-format (clang-format -i each, then look at the diff):"
if [ -n "$off" ]; then sed 's/^/  /' <<<"$off"; else echo "$report"; fi
exit 1
