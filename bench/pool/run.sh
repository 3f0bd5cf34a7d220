#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pool of boards: the eight tests of bench/pool/suite, about one second of board time each
# on simulated boards with a full-speed bridge's timing, run by pytest one after the other and
# with xdist's four workers, both on a pool of four boards and pinned to the same four cores.
# Alternates the two, RUNS times each, and prints each one's wall time (the whole pytest process,
# its start, the workers' and the boards' included), the tests' span (the first test's start to
# the last one's end) and the median ratios.
# Usage: bench/pool/run.sh [BUILD_DIR] [RUNS] [CORES]
#        (BUILD_DIR default build/bench, RUNS default 5, CORES default 8-11)
set -euo pipefail
build=$(cd "${1:-build/bench}" && pwd)
runs=${2:-5}
cores=${3:-8-11}
here=$(cd "$(dirname "$0")" && pwd)
export PYTHONPATH=$build/python PYTHONDONTWRITEBYTECODE=1
export CLOCKBENCH_SIM=$build/boardsim/clockbench-sim
python=/usr/bin/python3
out=$(mktemp)
export POOL_BENCH_SPANS
POOL_BENCH_SPANS=$(mktemp)
trap 'rm -f "$out" "$POOL_BENCH_SPANS"' EXIT

# Milliseconds one run of the suite took, and its tests' span; it must pass.
once() {
    local start end
    : >"$POOL_BENCH_SPANS"
    start=$(date +%s%N)
    taskset -c "$cores" "$python" -m pytest -q -p no:cacheprovider --clockbench-sim-boards 4 \
        --clockbench-sim-timing usb-fs "$@" "$here/suite" >"$out" 2>&1 || { cat "$out" >&2; exit 1; }
    end=$(date +%s%N)
    echo "$(((end - start) / 1000000)) $(awk 'NR == 1 || $1 < a { a = $1 } NR == 1 || $2 > b { b = $2 }
        END { printf "%d", (b - a) * 1000 }' "$POOL_BENCH_SPANS")"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
serial=() parallel=() ratios=() serial_spans=() parallel_spans=() span_ratios=()
for _ in $(seq "$runs"); do
    read -r s s_span < <(once -p no:xdist)
    read -r p p_span < <(once -n 4)
    serial+=("$s") parallel+=("$p") serial_spans+=("$s_span") parallel_spans+=("$p_span")
    ratios+=("$(ratio "$p" "$s")") span_ratios+=("$(ratio "$p_span" "$s_span")")
    echo "serial ${s} ms (tests ${s_span} ms), -n 4 ${p} ms (tests ${p_span} ms)"
done
m() { printf '%s\n' "$@" | median; }
echo "serial:  median $(m "${serial[@]}") ms, tests $(m "${serial_spans[@]}") ms over $runs runs"
echo "-n 4:    median $(m "${parallel[@]}") ms, tests $(m "${parallel_spans[@]}") ms over $runs runs"
echo "ratio:   median $(m "${ratios[@]}") whole runs, $(m "${span_ratios[@]}") tests (-n 4 / serial)"
