#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a board on another machine costs, over the loopback address: a refresh tick and a 1 KiB
# verify through the Python module (one process, one connection each), against the same
# simulated board directly and through an ssh-forwarded socket, in turns. Every process runs
# pinned to one core (CORE, default 3), so both paths get the same processor. It prints the
# conditions, each ratio with the spread of the rounds' own ratios (min-max).
#   bench/remote/run.sh [BUILD_DIR]   (default build/bench, else build/default)
# The USB/IP figures come from inside the USB VM (ctest -R usb_vm, lines "usbip: bench ...").
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-}
[ -n "$build" ] || for b in build/bench build/default build/ci; do
    [ -x "$b/boardsim/clockbench-sim" ] && [ -d "$b/python/clockbench" ] && { build=$b; break; }
done
[ -n "$build" ] || { echo "no build with the simulated board and the Python module" >&2; exit 2; }
core=${CORE:-3}
work=$(mktemp -d)
pids=() sshd_pid=""
cleanup() {
    end_processes "${pids[@]}" $sshd_pid
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "remote bench: $*" >&2; exit 1; }
# shellcheck source=tests/remote/ssh_lib.sh
. tests/remote/ssh_lib.sh
# taskset runs the command in its own process, so $! is the command's own id.
pin=(taskset -c "$core")

start_sshd || fail "cannot start an sshd here (openssh-server)"
remote=$work/remote local=$work/local
mkdir -m 700 "$remote" "$local" # $work exists: no -p, so both get the mode
PYXALINK_DEVICE_DIR=$remote "${pin[@]}" "$build/boardsim/clockbench-sim" --no-console --no-eeprom-file &
pids+=($!)
"${pin[@]}" ssh -F "$ssh_config" -N -o ExitOnForwardFailure=yes \
    -L "$local/lab.sock:$remote/board.sock" lab &
pids+=($!)
for _ in $(seq 100); do [ -S "$remote/board.sock" ] && [ -S "$local/lab.sock" ] && break; sleep 0.05; done
[ -S "$local/lab.sock" ] || fail "the forward did not come up"

PYTHONPATH=$build/python PYXALINK_DEVICE_DIR=$local "${pin[@]}" /usr/bin/python3 - "$remote/board.sock" "$local/lab.sock" <<'PY'
import statistics, sys, time
import clockbench

ROUNDS, TICKS = 5, 200
image = bytes(range(256)) * 4

def tick(board):
    t = time.perf_counter()
    for _ in board.monitor(interval=0, count=TICKS):
        pass
    return (time.perf_counter() - t) / TICKS

def verify(board):
    t = time.perf_counter()
    board.eeprom.verify(image)
    return time.perf_counter() - t

def opened(path):
    # The board lets the next program in once it has seen the last one's connection close,
    # which through the forward can come a moment after that program closed it.
    for _ in range(100):
        try:
            return clockbench.open(path)
        except clockbench.BoardInUse:
            time.sleep(0.01)
    return clockbench.open(path)

paths = {"local": sys.argv[1], "ssh -L": sys.argv[2]}
with opened(paths["local"]) as board:
    board.eeprom.download(image)
figures = {name: {"tick": [], "verify": []} for name in paths}
for _ in range(ROUNDS):  # in turns, so a slow moment of the machine hits both
    for name, path in paths.items():
        with opened(path) as board:
            figures[name]["tick"].append(tick(board))
            figures[name]["verify"].append(verify(board))
import os
print(f"pinned core {sorted(os.sched_getaffinity(0))[0]}, interpreter {sys.executable} "
      f"(Python {sys.version.split()[0]}), {ROUNDS} rounds, load {os.getloadavg()[0]:.1f}")
for what, unit, scale in (("tick", "us", 1e6), ("verify", "ms", 1e3)):
    local = statistics.median(figures["local"][what])
    remote = statistics.median(figures["ssh -L"][what])
    rounds = [r / l for l, r in zip(figures["local"][what], figures["ssh -L"][what])]
    print(f"{what}: local {local * scale:.1f} {unit}, ssh -L {remote * scale:.1f} {unit}, "
          f"+{(remote - local) * scale:.1f} {unit} ({remote / local:.2f} x, rounds "
          f"{min(rounds):.2f}-{max(rounds):.2f}), median of {ROUNDS} rounds")
PY
