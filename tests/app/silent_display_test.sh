#!/bin/sh
# SPDX-License-Identifier: MIT
# An X server that takes the connection and never answers (a stopped server, a dead ssh X11
# forward): the program names the display and exits 1 within its bound, instead of hanging in
# Qt's connect. The stand-in listens, never accepting, on a display number nobody uses here: the
# abstract socket is taken atomically by bind, so tests running at once cannot collide.
# $1 clockbench.
set -u
dir=$(mktemp -d) || exit 1
listener=
trap '[ -n "$listener" ] && kill "$listener" 2>/dev/null; rm -rf "$dir"' EXIT
# Two displays: one whose server takes the connection and says nothing, and one whose backlog is
# full (a stopped server nobody accepts for), where even the connect would wait.
python3 - "$dir/display" <<'PY' &
import os, socket, sys, time
taken, kept = [], []
for number in range(4000, 6000):
    if len(taken) == 2:
        break
    if os.path.exists(f"/tmp/.X11-unix/X{number}"):
        continue
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.bind(f"\0/tmp/.X11-unix/X{number}")
    except OSError:
        s.close()
        continue
    s.listen(8 if not taken else 0)
    if taken:
        while True:  # fill the backlog
            c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            c.setblocking(False)
            try:
                c.connect(f"\0/tmp/.X11-unix/X{number}")
            except BlockingIOError:
                break
            kept.append(c)
    kept.append(s)
    taken.append(str(number))
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(" ".join(taken))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
time.sleep(120)  # never accepts, never answers
PY
listener=$!
for _ in $(seq 200); do
    [ -s "$dir/display" ] && break
    sleep 0.05
done
[ -s "$dir/display" ] || { echo "no display number could be taken"; exit 1; }
for number in $(cat "$dir/display"); do
    start=$(date +%s)
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$number" XAUTHORITY=/dev/null \
        timeout -k 5 30 "$1" >"$dir/out" 2>&1
    status=$?
    took=$(($(date +%s) - start))
    cat "$dir/out"
    echo "DISPLAY :$number: exit $status after ${took} s"
    [ "$status" -eq 1 ] || exit 1
    grep -q "^clockbench: the display (DISPLAY ':$number') does not answer" "$dir/out" || exit 1
done
