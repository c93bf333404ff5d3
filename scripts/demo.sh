#!/usr/bin/env bash
# Builds what the demo runs (the service, the stand-in library with its
# variants and the session tool; no tests or benchmarks), then runs a short
# client session against the bundled sample capture, printing every line
# exchanged and the service's standard-error lines.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
# tavrix_session depends on the service and the full stand-in; the variants
# are there for trying the binding's failures by hand (README).
TARGETS="tavrix_session standin_variants" scripts/build.sh build
mkdir -p demo-output
cp demo/standin.json build/standin/full/standin.json  # the programs the stand-in can launch
build/tools/tavrix_session --standin build/standin/full --capture demo/sample.capture \
  --out demo-output demo/session.jsonl
