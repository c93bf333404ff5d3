#!/usr/bin/env bash
# Builds what the demo runs (the service, the stand-in library with its
# variants and the session tool; no tests or benchmarks), then runs a short
# client session against the bundled sample capture, printing every line
# exchanged and the service's standard-error lines. It installs only the Linux
# build's packages (scripts/install-deps.sh demo); JOBS sets the build's
# parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh demo
# tavrix_session depends on the service and the full stand-in; the variants
# are there for trying the binding's failures by hand (README). With the tests
# and benchmarks off, configuring needs neither googletest nor the benchmark
# library, nor the schema check's python3 and node.
TARGETS="tavrix_session standin_variants" scripts/build.sh build -DTAVRIX_BUILD_TESTS=OFF -DTAVRIX_BUILD_BENCH=OFF
mkdir -p demo-output
cp demo/standin.json build/standin/full/standin.json  # the programs the stand-in can launch
build/tools/tavrix_session --standin build/standin/full --capture demo/sample.capture \
  --out demo-output demo/session.jsonl
