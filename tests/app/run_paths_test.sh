#!/bin/sh
# SPDX-License-Identifier: MIT
# The build tree's programs and modules find their libraries without looking in the working
# directory: no run path of theirs has an empty entry (the loader reads one as "."), and a
# program started from an empty folder searches no relative path.
# usage: run_paths_test.sh PROGRAM [FILE...]   (PROGRAM answers --version)
set -eu
status=0
for f in "$@"; do
    paths=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
    [ -n "$paths" ] || { echo "$f: no run path (it is to find libpyxalink in the build tree)"; status=1; continue; }
    case ":$paths:" in
    *::*) echo "$f: run path with an empty entry: [$paths]"; status=1 ;;
    esac
done
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
searched=$(cd "$empty" && LD_DEBUG=libs "$program" --version 2>&1 >/dev/null | sed -n 's/.*search path=\([^[:space:]]*\).*/\1/p')
[ -n "$searched" ] || { echo "$1: the loader said nothing of its search"; exit 1; }
for dir in $(echo "$searched" | tr ':' '\n'); do
    case "$dir" in
    /*) ;;
    *) echo "$1 searched a relative path: $dir"; status=1; break ;;
    esac
done
exit $status
