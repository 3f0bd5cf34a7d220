#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then runs the stages in turn, each timed:
#   ci    build with warnings as errors; clang-format, shellcheck and clang-tidy
#         (scripts/lint.sh); every test; the Release build with warnings as errors
#   packaging  the Debian packages built twice and compared, built with their tests in a root of
#              the Build-Depends alone and for i386 as a binNMU, lintian, blhc, and installed,
#              used, purged and upgraded from past releases in a throwaway root
#              (scripts/package-test.sh)
#   asan  the same suite under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer;
#         no recovery, so any report fails its test
#   fuzz  each libFuzzer target for a bounded time (FUZZ_SECONDS, 30 by default)
#   memcheck  test programs under Valgrind's memcheck (scripts/memcheck.sh), reusing the ci build
set -euo pipefail
cd "$(dirname "$0")/.."

# clang and its runtimes (libFuzzer, the sanitizers) for the fuzz stage.
scripts/install-deps.sh clang-14 libclang-rt-14-dev

# Sanitizer reports abort the process that made them, leaks included.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

TIMEFORMAT='== stage took %1R s wall, %1U s user, %1S s system'

echo "== stage ci"
time {
    cmake --preset ci
    cmake --build --preset ci
    scripts/lint.sh -B build/ci
    ctest --preset ci
    cmake --preset release
    cmake --build --preset release
}

echo "== stage packaging"
time scripts/package-test.sh build/ci

echo "== stage asan"
time {
    cmake --preset asan
    cmake --build --preset asan
    ctest --preset asan
}

echo "== stage fuzz"
time scripts/fuzz.sh

echo "== stage memcheck"
# The library's, the board's, the model's, the operations layer's and two page test programs
# under Valgrind, reusing the ci build; the whole suite already ran under LeakSanitizer in the
# asan stage.
time scripts/memcheck.sh -B build/ci
