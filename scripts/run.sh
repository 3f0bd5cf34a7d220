#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything, starts a simulated board and then the program; stops the board when the
# program ends. The board's console stays on this terminal while the program runs, so `unplug`,
# `plug`, `nack on` and the rest can be typed here. Arguments go to the simulated board
# (clockbench-sim --help). With no display, the program runs on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

sim=build/default/boardsim/clockbench-sim
app=build/default/app/clockbench

if [ -t 0 ]; then
    # An explicit redirection keeps the terminal as the board's console: a background job of a
    # script would otherwise read from /dev/null.
    "$sim" "$@" 0<&0 &
else
    # No terminal to type into: the console would only read an end of file and quit.
    "$sim" --no-console "$@" </dev/null &
fi
sim_pid=$!
stop_board() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
}
trap stop_board EXIT
trap 'exit 130' INT TERM

sleep 0.5
if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "The simulated board did not start." >&2
    exit 1
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: running on the offscreen platform." >&2
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
"$app"
