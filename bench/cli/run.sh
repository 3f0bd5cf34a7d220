#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times `clockbench-cli regs` and the bare C program as whole processes against one simulated
# board, alternating them, and prints each one's median wall time and the difference.
# Usage: bench/cli/run.sh [BUILD_DIR] [RUNS]   (BUILD_DIR default build/bench, RUNS default 200)
set -euo pipefail
build=${1:-build/bench}
runs=${2:-200}
cli=$build/cli/clockbench-cli
bare=$build/bench/cli/cli_bench_read_registers
sim=$build/boardsim/clockbench-sim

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
echo "clockbench-cli regs: median ${cli_median} us over $runs runs"
echo "bare C program:      median ${bare_median} us over $runs runs"
echo "the CLI's own cost:  $((cli_median - bare_median)) us"
