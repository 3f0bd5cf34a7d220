#!/bin/sh
# SPDX-License-Identifier: MIT
# SIGTERM and SIGHUP end the program through its closing steps: exit 128 + the signal, and the
# board's lock file beside its socket gone with it, so the board is free for the next program.
# $1 clockbench, $2 clockbench-sim.
set -u
dir=$(mktemp -d) || exit 1
sim=
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; rm -rf "$dir"' EXIT
chmod 700 "$dir"
export PYXALINK_DEVICE_DIR="$dir/devices"
unset PYXALINK_DEVICE PYXALINK_TRACE
"$2" --no-console --no-eeprom-file >"$dir/sim.log" 2>&1 &
sim=$!
for _ in $(seq 200); do
    [ -S "$PYXALINK_DEVICE_DIR/board.sock" ] && break
    sleep 0.05
done
# Whether an identity lock file is left in the device folder.
held() {
    for f in "$PYXALINK_DEVICE_DIR"/.board-*.lock; do
        [ -e "$f" ] && return 0
    done
    return 1
}
failed=0
for case in TERM:15 HUP:1; do
    signal=${case%:*}
    QT_QPA_PLATFORM=offscreen "$1" >"$dir/app.log" 2>&1 &
    app=$!
    for _ in $(seq 200); do
        held && break
        sleep 0.05
    done
    if ! held; then
        echo "SIG$signal: the program never took the board"
        cat "$dir/app.log"
        kill -KILL "$app"
        exit 1
    fi
    kill -"$signal" "$app"
    # Bounded: a program that ignores the signal is ended after 20 s and the case fails.
    ( sleep 20; kill -KILL "$app" ) >/dev/null 2>&1 &
    guard=$!
    wait "$app"
    status=$?
    kill "$guard" 2>/dev/null
    want=$((128 + ${case#*:}))
    echo "SIG$signal: exit $status (want $want)"
    if [ "$status" -ne "$want" ]; then
        failed=1
    fi
    if held; then
        echo "SIG$signal: the board's lock file was left behind:"
        ls -a "$PYXALINK_DEVICE_DIR"
        failed=1
        rm -f "$PYXALINK_DEVICE_DIR"/.board-*.lock
    fi
done
exit "$failed"
