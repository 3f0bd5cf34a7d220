#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/run.sh with no display says so and stops before it installs, builds or starts
# anything. Every tool it could start first is replaced by one that records being called.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/bin"
for tool in cmake ninja apt-get sudo dpkg-query locale Xvfb; do
    printf '#!/bin/sh\necho %s >>"%s/called"\n' "$tool" "$work" >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$work/bin:$PATH" \
    bash "$source_dir/scripts/run.sh" </dev/null >"$work/out" 2>"$work/err" || status=$?

fail() {
    echo "FAIL: $*" >&2
    sed 's/^/  stderr: /' "$work/err" >&2
    exit 1
}
[ "$status" -ne 0 ] || fail "run.sh succeeded without a display"
grep -q "no display" "$work/err" || fail "no word about the missing display"
[ ! -e "$work/called" ] || fail "started before stopping: $(tr '\n' ' ' <"$work/called")"
echo "run.sh stopped with status $status before starting anything"
