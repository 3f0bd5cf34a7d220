#!/bin/sh
# SPDX-License-Identifier: MIT
# The program started with its standard descriptors closed and the request trace on standard
# error: the board's socket must not take descriptor 2 and get the trace written into it, which
# breaks the connection and makes the block-diagram page reconnect (a second read of port 3).
# $1 clockbench, $2 clockbench-sim.
set -u
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
chmod 700 "$dir"
export PYXALINK_DEVICE_DIR="$dir/devices"
"$2" --no-console --trace --no-eeprom-file >"$dir/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do
    [ -S "$PYXALINK_DEVICE_DIR/board.sock" ] && break
    sleep 0.05
done
# Long enough for the first refresh ticks.
QT_QPA_PLATFORM=offscreen PYXALINK_TRACE=- timeout 3 "$1" 0<&- 1>&- 2>&-
kill "$sim"
wait "$sim"
port3=$(grep -c '^96 value=0000 index=0003 ' "$dir/sim.log")
failed=$(grep ' -> ' "$dir/sim.log" | grep -vc ' -> Ok')
ticks=$(grep -c '^92 value=D082 index=0087 ' "$dir/sim.log")
echo "port-3 reads: $port3, failed requests: $failed, image reads: $ticks"
if [ "$port3" -ne 1 ] || [ "$failed" -ne 0 ] || [ "$ticks" -lt 1 ]; then
    cat "$dir/sim.log"
    exit 1
fi
