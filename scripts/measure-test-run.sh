#!/usr/bin/env bash
# Two test runs side by side: scripts/measure-test-run.sh <commit-a> <commit-b>
# makes a fresh clone of this repository at each commit (under $WORK, default
# /tmp/measure-test-run), runs `.ci/run` of both at once with CI=true, each
# pinned to two cores under /usr/bin/time -v, while stress-ng and a build of
# the project keep the other cores busy, and prints for each run its wall
# time, processor seconds (user + system), exit status, every stage's end (the
# `[test.sh] ... done at N s` lines) and the range of the 1-minute load average
# read every 10 s during the runs.
#
#   A_CORES, B_CORES   the runs' cores (default 11,12 and 13,14)
#   STRESS_CORES       cores for `stress-ng --cpu` (default: none); one worker each
#   BUILD_CORES        cores for a build beside the runs (default: none): the
#                      project's ASan tree of commit a, built again and again
#                      until the runs end
#   REPO               the repository to clone (default: this one)
#   WORK               where the clones, logs and table go
#   TABLE_ONLY=1       only print the table of the runs already in $WORK
# With several pairs at once, give each its own WORK and cores, and the load
# (STRESS_CORES, BUILD_CORES) to one of them only.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <commit-a> <commit-b>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
repo=${REPO:-$root}
work=${WORK:-/tmp/measure-test-run}
a_cores=${A_CORES:-11,12}
b_cores=${B_CORES:-13,14}
stress_cores=${STRESS_CORES:-}
build_cores=${BUILD_CORES:-}
commits=("$1" "$2")
cores=("$a_cores" "$b_cores")
names=(a b)

# TABLE_ONLY=1 prints the table of the runs already in $WORK again.
if [ -z "${TABLE_ONLY:-}" ]; then
if [ -n "$stress_cores" ] && ! command -v stress-ng >/dev/null; then
  "$root/scripts/install-deps.sh" measure
fi
rm -rf "$work"
mkdir -p "$work"
for i in 0 1; do
  git clone -q "$repo" "$work/${names[i]}"
  git -C "$work/${names[i]}" checkout -q "${commits[i]}"
done

pids=()
stop_load() {
  for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || true; done
}
trap stop_load EXIT
# Each load in a process group of its own, so that it stops with its children.
if [ -n "$stress_cores" ]; then
  n=$(echo "$stress_cores" | tr ',' '\n' | while read -r c; do
    if [[ $c == *-* ]]; then seq "${c%-*}" "${c#*-}"; else echo "$c"; fi
  done | wc -l)
  setsid stress-ng --cpu "$n" --taskset "$stress_cores" >"$work/stress.log" 2>&1 &
  pids+=($!)
fi
if [ -n "$build_cores" ]; then
  git clone -q "$repo" "$work/beside"
  git -C "$work/beside" checkout -q "${commits[0]}"
  n=$(taskset -c "$build_cores" nproc)
  setsid bash -c "cd '$work/beside' && while true; do rm -rf build-beside; JOBS=$n taskset -c '$build_cores' \
    scripts/build.sh build-beside -DTAVRIX_SANITIZE=ON -DTAVRIX_BUILD_BENCH=OFF >/dev/null 2>&1 || true; done" \
    >"$work/beside.log" 2>&1 &
  pids+=($!)
fi
setsid bash -c "while true; do echo \"\$(date +%s) \$(cut -d' ' -f1 /proc/loadavg)\"; sleep 10; done" \
  >"$work/load.log" 2>&1 &
pids+=($!)

runs=()
for i in 0 1; do
  # The status is written for a failed run too (set -e would end the subshell
  # first), and only once the run has ended.
  (cd "$work/${names[i]}" && if CI=true taskset -c "${cores[i]}" /usr/bin/time -v -o "$work/${names[i]}.time" \
    bash .ci/run </dev/null >"$work/${names[i]}.log" 2>&1; then rc=0; else rc=$?; fi && echo "$rc" >"$work/${names[i]}.rc") &
  runs+=($!)
done
for p in "${runs[@]}"; do wait "$p" || true; done
stop_load
trap - EXIT
fi

field() { sed -n "s/^[[:space:]]*$2: //p" "$1"; }
seconds() { # h:mm:ss or m:ss.cc
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.0f", s }' <<<"$1"
}
{
  printf '| | %s (%s) | %s (%s) |\n|---|---|---|\n' "${commits[0]}" "$a_cores" "${commits[1]}" "$b_cores"
  row() { printf '| %s | %s | %s |\n' "$1" "$2" "$3"; }
  declare -A wall cpu rc
  for n in a b; do
    wall[$n]=$(seconds "$(field "$work/$n.time" 'Elapsed (wall clock) time (h:mm:ss or m:ss)')")
    u=$(field "$work/$n.time" 'User time (seconds)')
    s=$(field "$work/$n.time" 'System time (seconds)')
    cpu[$n]=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.0f (%.0f user, %.0f system)", u + s, u, s }')
    rc[$n]=$(cat "$work/$n.rc")
  done
  row "exit status" "${rc[a]}" "${rc[b]}"
  row "wall time" "${wall[a]} s" "${wall[b]} s"
  row "processor seconds" "${cpu[a]}" "${cpu[b]}"
  # Stages in the order the runs print them; one that a run lacks shows as -.
  grep -h -o '^\[test.sh\] .* done at' "$work/a.log" "$work/b.log" | sed 's/^\[test.sh\] //; s/ done at$//' |
    awk '!seen[$0]++' | while read -r stage; do
    ea=$(sed -n "s/^\[test.sh\] $stage done at \([0-9]*\) s$/\1 s/p" "$work/a.log")
    eb=$(sed -n "s/^\[test.sh\] $stage done at \([0-9]*\) s$/\1 s/p" "$work/b.log")
    row "$stage" "${ea:--}" "${eb:--}"
  done
  load=$(awk 'NR == 1 || $2 < lo { lo = $2 } NR == 1 || $2 > hi { hi = $2 } END { printf "%s to %s", lo, hi }' "$work/load.log")
  echo
  echo "1-minute load during the runs: $load ($(nproc) cores; stress-ng on '${stress_cores:-none}', a build on '${build_cores:-none}')"
} | tee "$work/table.md"
