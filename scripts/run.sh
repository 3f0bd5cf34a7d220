#!/usr/bin/env bash
# Builds everything, starts a simulated board and then the program; stops the board when the
# program ends. With no display, the program runs on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

sim=build/default/boardsim/clockbench-sim
app=build/default/app/clockbench

if [ ! -x "$app" ]; then
    exec "$sim" "$@"
fi

"$sim" --no-console "$@" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
sleep 0.3
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: running on the offscreen platform." >&2
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
"$app"
