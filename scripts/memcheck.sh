#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs test programs under Valgrind's memcheck, each test in a process of its own as ctest runs
# them, and fails when memcheck reports an error or a leak.
#
#   scripts/memcheck.sh [-B build-dir] [-j jobs] [--all | program...]
#
# Programs are test target names; without any, the library's, the board's, the model's and the
# operations layer's tests and two page tests run. --all runs every test program ctest knows.
# Tests that fail their own checks without a memcheck report (timers measured in real time,
# slowed down twentyfold) are listed but do not fail the run. The logs stay in <build-dir>/memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=build/memcheck
jobs=$(nproc)
all=0
programs=()
while [ $# -gt 0 ]; do
    case "$1" in
    -B) build=$2; shift 2 ;;
    -B?*) build=${1#-B}; shift ;;
    -j) jobs=$2; shift 2 ;;
    -j[0-9]*) jobs=${1#-j}; shift ;;
    --all) all=1; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) programs+=("$1"); shift ;;
    esac
done
if [ $all -eq 0 ] && [ ${#programs[@]} -eq 0 ]; then
    programs=(bridge_tests boardsim_tests model_tests ops_tests micro_ports_test registers_page_tests)
fi

scripts/install-deps.sh valgrind

# An ordinary optimised build with debug information: the sanitizers and memcheck do not mix.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLOCKBENCH_WERROR=ON \
    -DCLOCKBENCH_SANITIZE=OFF -DCLOCKBENCH_BUILD_BENCH=OFF >/dev/null
if [ $all -eq 1 ]; then
    cmake --build "$build"
else
    cmake --build "$build" --target "${programs[@]}"
fi

# The executables: every gtest program ctest runs (not the packaging scripts nor the virtual
# machine), or those named.
mapfile -t executables < <(
    ctest --test-dir "$build" --show-only=json-v1 2>/dev/null | python3 -c '
import json, os, sys
build, wanted = os.path.realpath(sys.argv[1]), set(sys.argv[2:])
seen = []
for test in json.load(sys.stdin).get("tests", []):
    command = test.get("command") or []
    if not command or test["name"].startswith("de_DE."):
        continue
    exe = os.path.realpath(command[0])
    if not exe.startswith(build + "/tests/") or exe.endswith(".sh") or exe in seen:
        continue
    if wanted and os.path.basename(exe) not in wanted:
        continue
    seen.append(exe)
print("\n".join(seen))
' "$build" "${programs[@]}")
if [ ${#executables[@]} -eq 0 ]; then
    echo "memcheck: no test programs found in $build" >&2
    exit 2
fi

logs=$build/memcheck
rm -rf "$logs"
mkdir -p "$logs"

# One line per test: executable, tab, full test name.
list=$logs/tests.txt
for exe in "${executables[@]}"; do
    "$exe" --gtest_list_tests | awk -v exe="$exe" '
        /^[^ ]/ { suite = $1; next }
        /^  /   { print exe "\t" suite $1 }'
done >"$list"

run_one() {
    local exe=$1 test=$2 logs=$3 supp=$4
    local name
    name=$(basename "$exe")-$(printf '%s' "$test" | tr '/' '_')
    local status=0 began
    began=$(date +%s)
    valgrind --error-exitcode=1 --leak-check=full --num-callers=40 \
        --soname-synonyms=somalloc=nouserintercepts --suppressions="$supp" \
        --log-file="$logs/$name.memcheck" \
        "$exe" --gtest_filter="$test" >"$logs/$name.out" 2>&1 || status=$?
    local took=$(( $(date +%s) - began ))s
    if ! grep -q "ERROR SUMMARY: 0 errors" "$logs/$name.memcheck"; then
        echo "MEMCHECK $took $test ($logs/$name.memcheck)"
    elif [ $status -ne 0 ]; then
        echo "TESTFAIL $took $test ($logs/$name.out)"
    else
        echo "OK $took $test"
    fi
}
export -f run_one

start=$(date +%s)
tr '\n' '\0' <"$list" | xargs -0 -P "$jobs" -I{} bash -c \
    'IFS=$'"'"'\t'"'"' read -r exe test <<<"$1"; run_one "$exe" "$test" "$2" "$3"' \
    _ {} "$logs" "$root/scripts/memcheck.supp" >"$logs/results.txt"
elapsed=$(( $(date +%s) - start ))

total=$(wc -l <"$logs/results.txt")
memcheck=$(grep -c '^MEMCHECK' "$logs/results.txt" || true)
testfail=$(grep -c '^TESTFAIL' "$logs/results.txt" || true)
grep -E '^(MEMCHECK|TESTFAIL)' "$logs/results.txt" | sort || true
echo "slowest:"
# awk reads to the end: a head that quits early would end sort with a broken pipe, which
# pipefail turns into a failed run.
sort -k2,2nr "$logs/results.txt" | awk 'NR <= 5'
echo "memcheck: $total tests of ${#executables[@]} programs in ${elapsed}s:" \
    "$memcheck with memcheck reports, $testfail failing their own checks under memcheck"
# The closing line in the plain form: a test fails here only on a memcheck report.
echo "memcheck: $(( total - memcheck )) passed, $memcheck failed"
[ "$memcheck" -eq 0 ]
