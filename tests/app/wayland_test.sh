#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the Wayland test program under a headless weston with a runtime directory of its own;
# exits 77 (skipped) when weston or Qt's Wayland plugin is missing or weston cannot start.
# Then the program itself starts there on a simulated board, ticks, and ends on SIGTERM.
# Usage: wayland_test.sh TEST_PROGRAM CLOCKBENCH CLOCKBENCH_SIM
set -uo pipefail
program=$1 clockbench=$2 sim=$3

command -v weston >/dev/null || { echo "SKIP: weston is not installed"; exit 77; }
plugins=(/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so)
[ -e "${plugins[0]}" ] || { echo "SKIP: Qt's Wayland plugin (qt6-wayland) is not installed"; exit 77; }

runtime=$(mktemp -d)
chmod 700 "$runtime"
weston_pid='' sim_pid=''
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT

socket='clockbench-test'
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=$socket --idle-time=0 \
    --no-config >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
    [ -S "$runtime/$socket" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -S "$runtime/$socket" ]; then
    echo "SKIP: weston did not start:"
    sed 's/^/  /' "$runtime/weston.log"
    exit 77
fi

# Under AddressSanitizer, the third-party libraries' own leftovers are suppressed; Mesa's driver
# is unloaded before LeakSanitizer reports, so it is known only by the full stack.
sanitizer=()
if ldd "$program" | grep libasan >/dev/null; then
    sanitizer=("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
               "LSAN_OPTIONS=suppressions=$(dirname "$0")/wayland_lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}")
fi
# The headless compositor has no seat (no keyboard, no pointer), which a desktop always has; the
# program itself must cope with that (nothing here chooses its text input for it).
run() {
    env -u DISPLAY -u QT_WAYLAND_TEXT_INPUT_PROTOCOL -u PYXALINK_DEVICE XDG_RUNTIME_DIR="$runtime" \
        WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland "${sanitizer[@]}" "$@"
}
run "$program" || exit 1

echo "--- the program itself"
export PYXALINK_DEVICE_DIR="$runtime/devices"
"$sim" --no-console --no-eeprom-file >"$runtime/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 200); do
    [ -S "$PYXALINK_DEVICE_DIR/board.sock" ] && break
    sleep 0.05
done
run "$clockbench" >"$runtime/app.log" 2>&1 &
app=$!
# Long enough for the first ticks, which draw the focused edit boxes.
sleep 3
if ! kill -0 "$app" 2>/dev/null; then
    wait "$app"
    echo "the program ended by itself with status $?:"
    cat "$runtime/app.log"
    exit 1
fi
kill -TERM "$app"
wait "$app"
status=$?
echo "the program ended on SIGTERM with status $status"
[ "$status" -eq 143 ] || { cat "$runtime/app.log"; exit 1; }
