#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The habits the build enforces: the C and C++ sources as clang-format lays them out
# (.clang-format), every shell script free of shellcheck warnings, and the products' sources clean
# of the clang-tidy checks in .clang-tidy. Needs a configured build for the compile commands
# (build/ci by default: -B DIR). --fix lets clang-format rewrite what differs instead.
#   scripts/lint.sh [-B build-dir] [--fix] [format|shell|tidy ...]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/ci
fix=0
checks=()
while [ $# -gt 0 ]; do
    case $1 in
        -B) build=$2; shift 2 ;;
        -B*) build=${1#-B}; shift ;;
        --fix) fix=1; shift ;;
        format|shell|tidy) checks+=("$1"); shift ;;
        *) echo "lint.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
done
[ ${#checks[@]} -gt 0 ] || checks=(format shell tidy)

failed=0
for check in "${checks[@]}"; do
    case $check in
    format)
        mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
        if [ "$fix" -eq 1 ]; then
            clang-format -i "${sources[@]}"
        elif ! clang-format --dry-run --Werror "${sources[@]}"; then
            echo "lint: clang-format would change the files above (scripts/lint.sh --fix)" >&2
            failed=1
        fi
        ;;
    shell)
        # Every tracked file that is a shell script, by name or by its first line.
        scripts=()
        while IFS= read -r f; do
            case $f in
                *.sh) scripts+=("$f") ;;
                *) head -n1 "$f" 2>/dev/null | grep -Eq '^#!.*\b(ba|da)?sh\b' && scripts+=("$f") ;;
            esac
        done < <(git ls-files)
        if ! shellcheck -S warning -x "${scripts[@]}"; then
            echo "lint: shellcheck warnings above" >&2
            failed=1
        fi
        ;;
    tidy)
        if [ ! -f "$build/compile_commands.json" ]; then
            echo "lint: no $build/compile_commands.json: configure and build $build first" >&2
            exit 2
        fi
        mapfile -t sources < <(git ls-files 'app/*.cpp' 'bridge/*.cpp' 'boardsim/*.cpp' \
            'cli/*.cpp' 'dialogs/*.cpp' 'framework/*.cpp' 'model/*.cpp' 'ops/*.cpp' 'pages/*.cpp' \
            'python/*.cpp' 'resources/*.cpp')
        jobs=$(nproc)
        # The compile commands are GCC's: flags clang does not know are not findings.
        if ! run-clang-tidy -quiet -p "$build" -j "$jobs" \
            -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-ignored-optimization-argument \
            "${sources[@]/#/$PWD/}" \
            >"$build/clang-tidy.log" 2>&1; then
            grep -E 'warning:|error:' "$build/clang-tidy.log" | sort -u >&2 || cat "$build/clang-tidy.log" >&2
            echo "lint: clang-tidy findings above (all of them: $build/clang-tidy.log)" >&2
            failed=1
        fi
        ;;
    esac
done
[ "$failed" -eq 0 ] && echo "lint: clean (${checks[*]})"
exit "$failed"
