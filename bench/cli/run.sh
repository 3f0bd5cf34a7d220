#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times `clockbench-cli regs` and the bare C program as whole processes against one simulated
# board, alternating them, all three pinned to one core ($CB_BENCH_CPU, else the last this shell
# may use), and prints each one's median wall time, the difference, the ratio of the medians
# with the spread of the pairs' own ratios (min-max) and the conditions.
# Usage: bench/cli/run.sh [BUILD_DIR] [RUNS]   (BUILD_DIR default build/bench, RUNS default 200)
set -euo pipefail
build=${1:-build/bench}
runs=${2:-200}
cli=$build/cli/clockbench-cli
bare=$build/bench/cli/cli_bench_read_registers
sim=$build/boardsim/clockbench-sim

core=${CB_BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | sed 's/.*-//' | sort -n | tail -1)}
taskset -cp "$core" $$ >/dev/null # the board, the CLI and the C program all inherit it

export PYXALINK_DEVICE_DIR
PYXALINK_DEVICE_DIR=$(mktemp -d)
"$sim" --no-console --no-eeprom-file >/dev/null 2>&1 &
sim_pid=$!
trap 'kill $sim_pid; wait $sim_pid 2>/dev/null; rm -rf "$PYXALINK_DEVICE_DIR"' EXIT
for _ in $(seq 100); do [ -S "$PYXALINK_DEVICE_DIR/board.sock" ] && break; sleep 0.05; done

# Microseconds one run of the command took, its output thrown away.
once() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

"$cli" regs >/dev/null && "$bare" >/dev/null # warm-up
cli_times=() bare_times=()
for _ in $(seq "$runs"); do
    cli_times+=("$(once "$cli" regs)")
    bare_times+=("$(once "$bare")")
done
cli_median=$(printf '%s\n' "${cli_times[@]}" | median)
bare_median=$(printf '%s\n' "${bare_times[@]}" | median)
spread=$(for i in "${!cli_times[@]}"; do echo "${cli_times[$i]} ${bare_times[$i]}"; done |
    awk '$2 > 0 { r = $1 / $2; if (n == 0 || r < lo) lo = r; if (n == 0 || r > hi) hi = r; n++ }
         END { printf "%.3f-%.3f over %d pairs", lo, hi, n }')
echo "pinned core $core, $runs runs each in turns, load $(cut -d' ' -f1 /proc/loadavg)"
echo "clockbench-cli regs: median ${cli_median} us over $runs runs"
echo "bare C program:      median ${bare_median} us over $runs runs"
echo "the CLI's own cost:  $((cli_median - bare_median)) us"
echo "ratio of medians:    $(awk -v a="$cli_median" -v b="$bare_median" 'BEGIN { printf "%.3f", a / b }') (pairs $spread)"
