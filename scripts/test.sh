#!/usr/bin/env bash
# First checks the C++ files' layout (scripts/check-format.sh: clang-format
# --dry-run --Werror, a few seconds), then builds and runs the tests in four
# trees, each treating warnings as errors:
#   build-asan  clang with AddressSanitizer and UndefinedBehaviorSanitizer: every
#               unit and protocol test, and the request fuzzer, linked from the
#               same objects of the service (instrumented for it), which runs
#               for a bounded count of inputs. The benchmarks are not compiled
#               in the test run (TAVRIX_BENCH=ON compiles them here too): they
#               are clients of the same service code, and leaving them out
#               keeps the run within 45 minutes on two busy cores.
#   build-plain GCC without sanitizers: only the service, for the protocol case
#               that caps the service's address space, and for GCC's warnings
#               over the service.
#   build-tsan  GCC with ThreadSanitizer: the service, the stand-in and the
#               unit tests. The suites that start threads run, the protocol
#               ones from build-asan against this tree's service, and any
#               report fails.
#   build-windows  mingw-w64 (scripts/build-windows.sh) at -O1: tavrix.exe, the
#               stand-in DLLs and the Windows unit tests, run under wine with a
#               prefix of its own; then every protocol suite of build-asan runs
#               against tavrix.exe and the Windows stand-in, started through
#               wine.
# So GCC compiles the service in three trees and the stand-in and the unit
# tests in two, with its warnings as errors there as clang's are in build-asan.
# Every tree compiles each target's sources in unity batches of eight files,
# sixteen in build-asan (TAVRIX_UNITY, TAVRIX_UNITY_BATCH in CMakeLists.txt), so that the JSON
# library's and the test framework's templates are compiled once a batch, not
# once a file: about 0.6 of the processor time of a file-by-file build. Each tree
# builds only the targets it runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh all
# Each stage's end, with the seconds since the start, for the run's log.
stage() { echo "[test.sh] $1 done at ${SECONDS} s"; }
jobs=$(nproc 2>/dev/null || echo 2)
# Most protocol tests wait on the replay start's 5-second watchdog step rather
# than compute, so more of them run at once than there are cores.
test_jobs=$((jobs * 4 > 16 ? jobs * 4 : 16))
# At -O1 with line tables only the trees compile in half the time of -O2 -g,
# and the sanitizers' reports still name each frame's file and line.
flags="-O1 -g1 -DNDEBUG"
common=(-DTAVRIX_WERROR=ON "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags")

scripts/check-format.sh
stage "layout check"

bench=${TAVRIX_BENCH:-OFF}
# clang compiles this tree in batches of sixteen for 0.86 of the processor time
# of eight; GCC's trees gained nothing at sixteen, and keep eight.
scripts/build.sh build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${common[@]}" \
  -DTAVRIX_SANITIZE=ON -DTAVRIX_FUZZ=ON -DTAVRIX_UNITY_BATCH=16 "-DTAVRIX_BUILD_BENCH=$bench"
stage "ASan tree build"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -j "$test_jobs" --timeout 300 -E '^RequestFuzzer\.' --output-on-failure)
stage "ASan tree tests"
(cd build-asan && ctest -j 2 -R '^RequestFuzzer\.' --output-on-failure)
stage "request fuzzer"

# The service without sanitizers, for the case that caps the service's address
# space: the sanitizers' shadow memory does not fit under such a cap, and their
# operator new ends the process where a plain one throws. The case must run
# here, not skip; it never loads the library.
TARGETS="tavrix" scripts/build.sh build-plain "${common[@]}" -DTAVRIX_BUILD_TESTS=OFF -DTAVRIX_BUILD_BENCH=OFF
plain_out=$(cd build-asan && TAVRIX_TEST_SERVICE="$root/build-plain/tavrix" \
  ctest --timeout 300 -R '^HostileClient\.LinesTooLargeForMemory$' --output-on-failure 2>&1) || { echo "$plain_out"; exit 1; }
echo "$plain_out"
if grep -q 'Skipped' <<<"$plain_out"; then
  echo "HostileClient.LinesTooLargeForMemory skipped against the plain service"
  exit 1
fi
stage "plain tree"

# The suites whose tests start threads: replay start, progress and watchdog,
# crash containment, the replay hosts' keep-alive, live capture, the output
# writer, the thread owner, the imaging workers and the previews that encode on
# them, and a client that stops reading.
threaded='^(TryReplay|ReplayHost|LiveCapture|CrashContainment|ProgressThrottle|Writer|StoppableThread|WorkerPool|PngStrips|PngStream|ThumbnailBatch|TexturePreview|CurrentDrawPreview|DrawcallOverlay|HostileClient)'
TARGETS="tavrix standin_variants tavrix_unit_tests" \
  scripts/build.sh build-tsan "${common[@]}" -DTAVRIX_TSAN=ON -DTAVRIX_BUILD_BENCH=OFF
reports=$root/build-tsan/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
# Every process (the unit tests and each service the protocol tests start)
# writes its reports to its own file; a crash that a test causes on purpose is
# no report.
export TSAN_OPTIONS="log_path=$reports/report"
(cd build-tsan && ctest -j "$test_jobs" -LE protocol -R "$threaded" --output-on-failure)
(cd build-asan && TAVRIX_TEST_SERVICE="$root/build-tsan/tavrix" TAVRIX_TEST_STANDIN_ROOT="$root/build-tsan/standin" \
  ctest -j "$test_jobs" --timeout 300 -L protocol -R "$threaded" --output-on-failure)
unset TSAN_OPTIONS
# GCC's refusal of an error code of 0 (build-asan checks clang's).
(cd build-tsan && ctest -R '^ReplyCode\.ZeroFailsToCompile$' --output-on-failure)
if grep -l "WARNING: ThreadSanitizer" "$reports"/* 2>/dev/null; then
  grep -h -A40 "WARNING: ThreadSanitizer" "$reports"/*
  echo "ThreadSanitizer reported the above"
  exit 1
fi
stage "TSan tree"

wflags="-O1 -DNDEBUG"
# Like the Linux trees, without ccache, and so with the precompiled header.
CCACHE_DISABLE=1 scripts/build-windows.sh build-windows -DTAVRIX_WERROR=ON "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$wflags" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$wflags"
stage "Windows tree build"
# One wine server for every wine process of both wine stages, stopped however
# the run ends; wine's desktop is up before the first test
# (scripts/wine-env.sh). No test gives a wine process another TMPDIR, under
# which Debian's wine would boot a server of its own: the tests' client fails
# a service that has one, and each stage ends with the check that the run's
# server is still the prefix's only one.
source scripts/wine-env.sh build-windows
trap wine_env_stop EXIT
# Like the protocol run below, a unit test whose wine process failed to start
# (it ended in a tenth of a second with no output, once in six runs of the
# whole suite on busy cores) runs once more.
(cd build-windows && ctest -j "$test_jobs" --repeat until-pass:2 --output-on-failure)
wine_env_check "the Windows unit tests"
stage "Windows unit tests"
# Under wine every protocol suite, against tavrix.exe and the Windows stand-in;
# the cases that test a Linux-only fact skip, saying so. No outcome depends on
# how many run at once (a refused window is a rule the tests check, and waits
# count the time the service makes no progress), so the count follows the
# cores the run may use; the whole-test bound is larger, as a wine service on
# busy cores takes several times as long. A wine service costs several times
# a Linux one to start, and every one of them waits on the run's one wine
# server: three a core, at least 6. On busy cores wine itself now and then
# fails to start a program (CreateProcess answers ERROR_INTERNAL_ERROR, or
# `wine` ends with status 1 before the program wrote a byte, as it still did
# for one case in 166 with every process on that one server), so a failed
# case runs once more.
wine_jobs=$((jobs * 3 > 6 ? jobs * 3 : 6))
(cd build-asan && TAVRIX_TEST_LAUNCHER=wine TAVRIX_TEST_SERVICE="$root/build-windows/tavrix.exe" \
  TAVRIX_TEST_STANDIN_ROOT="$root/build-windows/standin" ASAN_OPTIONS=detect_leaks=1 \
  ctest -j "$wine_jobs" --timeout 1200 --repeat until-pass:2 -L protocol --output-on-failure)
wine_env_check "the wine protocol run"
stage "wine protocol run"
