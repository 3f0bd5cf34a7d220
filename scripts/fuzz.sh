#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (fuzz preset, clang) and runs each for a bounded time from its seed
# corpus, printing how many inputs it tried. Any crash, sanitizer report, leak or hung input fails.
#
#   scripts/fuzz.sh [TARGET...]     FUZZ_SECONDS=30 per target by default
#
# The corpus grows in build/fuzz/corpus/<target>; the seeds in fuzz/corpus/<target> are only read.
# A failing input is kept as build/fuzz/artifacts/<target>-crash-*; run the target on that file to
# see the report again, and add it to the seeds once the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_board_frames fuzz_numbers)

# No recovery and leaks on, as in the sanitizer stage; a caller's settings win.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build/fuzz
mkdir -p "$out/artifacts"
failed=()
for target in "${targets[@]}"; do
    corpus=$out/corpus/$target
    log=$out/$target.log
    mkdir -p "$corpus"
    options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
             -artifact_prefix="$out/artifacts/$target-")
    [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
    echo "== $target: ${seconds} s"
    start=$(date +%s)
    rc=0
    "$out/fuzz/$target" "${options[@]}" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || rc=$?
    elapsed=$(($(date +%s) - start))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    size=$(find "$corpus" -type f | wc -l)
    if [ "$rc" -ne 0 ]; then
        failed+=("$target")
        grep -v '^#' "$log" | tail -n 60
        echo "$target: FAILED (exit $rc) after ${elapsed} s and ${runs:-?} inputs;" \
             "input kept in $out/artifacts/, full output in $log"
    else
        echo "$target: ${elapsed} s, ${runs:-?} inputs (${rate:-?}/s), corpus $size, no crash"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing failed: ${failed[*]}"
    exit 1
fi
