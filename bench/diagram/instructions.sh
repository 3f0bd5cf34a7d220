#!/bin/sh
# SPDX-License-Identifier: MIT
# Instructions a second of the block-diagram page costs, counted by callgrind: with a board that
# does not change (against the tick's bare transfers) and with no board.
# usage: bench/diagram/instructions.sh [BUILD_DIR] [SECONDS]   (default build/bench, 20)
set -eu
build=${1:-build/bench}
seconds=${2:-20}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg" \
    "$build/bench/diagram/diagram_instructions" "$seconds" >"$out/log" 2>&1 || { cat "$out/log"; exit 1; }
count() { # instructions a second of the phase named $1
    for f in "$out"/cg.*; do
        if grep -q "^desc: Trigger: Client Request: $1\$" "$f"; then
            sed -n 's/^summary: //p' "$f"
            return
        fi
    done
}
transfers=$(count transfers)
steady=$(count steady-second)
noboard=$(count no-board-second)
echo "callgrind instruction counts of $seconds s each: exact from run to run, so no spread; not pinned (a count does not depend on the core)"
awk -v t="$transfers" -v s="$steady" -v n="$noboard" -v k="$seconds" 'BEGIN {
    printf "transfers alone      %9.0f instructions a second\n", t / k
    printf "steady second        %9.0f instructions a second  (%.3f x the transfers)\n", s / k, s / t
    printf "second with no board %9.0f instructions a second\n", n / k
}'
