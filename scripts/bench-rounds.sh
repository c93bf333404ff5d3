#!/usr/bin/env bash
# Runs the benchmarks in interleaved processes and sums them up per printed
# figure: scripts/bench-rounds.sh [-n processes] [-c cores] [-t tree] [-o dir] [benchmark ...]
#
# Each benchmark runs -n times (default 6) in its own process, pinned with
# taskset -c <cores> (default 0,1); the processes go round by round, one of
# each benchmark per round, so that a slow phase of the machine falls on every
# benchmark and a slow process shows in the spread instead of in one figure.
# A benchmark is its name with its arguments in one word ("pipeline_state_bench 300");
# without any, every benchmark of docs/benchmarks.md with its arguments there.
# Each process's output is kept in <dir>/<name>.<round>.txt, the 1-minute load
# before and after it in <dir>/load.txt; <dir>/summary.txt has, per benchmark,
# every output line with each of its numbers as the median of the processes'
# values and their [min .. max] (scripts/bench_summary.py).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=6
cores=0,1
tree=$root/build-rel
out=
while getopts n:c:t:o: opt; do
  case $opt in
    n) n=$OPTARG ;;
    c) cores=$OPTARG ;;
    t) tree=$OPTARG ;;
    o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
benches=("$@")
if [ ${#benches[@]} -eq 0 ]; then
  benches=("png_encode_bench 11" "png_parallel_bench 15" "mesh_and_constants_bench 21"
    "texture_preview_bench 20" "cold_request_bench 15" "pipeline_state_bench 300"
    "frame_browsing_bench 30" "bench_round_trip 101 200" "shader_include_bench 9"
    "soak_bench 500000 500 10" "thumbnail_batch_bench 41" "draw_preview_bench 21")
fi
out=${out:-$tree/bench-rounds-$(date -u +%Y%m%d-%H%M%S)}
mkdir -p "$out"
load() { cut -d' ' -f1 /proc/loadavg; }
echo "processes: $n, cores: $cores, tree: $tree, started $(date -u +%H:%M:%S) UTC" | tee "$out/load.txt"
for ((r = 1; r <= n; r++)); do
  for b in "${benches[@]}"; do
    read -r name args <<<"$b"
    l0=$(load)
    t0=$(date -u +%H:%M:%S)
    # shellcheck disable=SC2086
    if ! taskset -c "$cores" "$tree/bench/$name" $args >"$out/$name.$r.txt" 2>"$out/$name.$r.err"; then
      echo "$name (round $r) failed, see $out/$name.$r.err" >&2
    fi
    echo "$name round $r: $t0 to $(date -u +%H:%M:%S) UTC, load $l0 to $(load)" | tee -a "$out/load.txt"
  done
done
python3 "$root/scripts/bench_summary.py" "$out" | tee "$out/summary.txt"
