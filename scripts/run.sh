#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything, starts a simulated board and then the program; stops the board when the
# program ends. The board's console stays on this terminal while the program runs, so `unplug`,
# `plug`, `nack on`, `fin 0`, `outputs` and the rest can be typed here. The board gets a 125 MHz
# input clock, at which the power-up defaults lock (VCO 2.5 GHz, inside inductor 0), so a divider
# setting the VCO cannot reach darkens the lock lamp. Arguments go to the simulated board
# (clockbench-sim --help) after that, so `--fin 100` chooses another input clock. `quit` at the
# console ends the program too. Without a display nothing is started (QT_QPA_PLATFORM set by
# hand, e.g. to offscreen, still runs it).
set -euo pipefail
cd "$(dirname "$0")/.."

# A program nobody can see would wait for a person who cannot reach it.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): nothing started." >&2
    echo "Run it in a desktop session, or under Xvfb: Xvfb :1 & DISPLAY=:1 $0" >&2
    exit 1
fi

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

sim=build/default/boardsim/clockbench-sim
app=build/default/app/clockbench

if [ -t 0 ]; then
    # An explicit redirection keeps the terminal as the board's console: a background job of a
    # script would otherwise read from /dev/null.
    "$sim" --fin 125 "$@" 0<&0 &
else
    # No terminal to type into: the console would only read an end of file and quit.
    "$sim" --no-console --fin 125 "$@" </dev/null &
fi
sim_pid=$!
app_pid=
stop_all() {
    for pid in $app_pid $sim_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap stop_all EXIT
trap 'exit 130' INT TERM

sleep 0.5
if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "The simulated board did not start." >&2
    exit 1
fi
"$app" </dev/null &
app_pid=$!
# Whichever ends first, the program (its window closed) or the board (`quit` at its console),
# ends the other.
status=0
wait -n "$app_pid" "$sim_pid" || status=$?
exit "$status"
