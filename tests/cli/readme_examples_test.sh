#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the examples of the README's "Scripting the board" as they stand there, against two
# simulated boards, and checks what each did to the boards.
# Usage: readme_examples_test.sh README CLI_DIR SIM_PROGRAM
set -euo pipefail

readme=$1 cli_dir=$2 sim=$3
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The ```sh blocks of the section, one file each.
awk -v dir="$work" '
    /^## / { in_section = ($0 == "## Scripting the board") }
    in_section && /^```sh$/ { n++; file = dir "/example" n ".sh"; inside = 1; next }
    inside && /^```$/ { inside = 0; close(file); next }
    inside { print > file }
' "$readme"
[ -f "$work/example3.sh" ] && [ ! -f "$work/example4.sh" ] || fail "expected three examples"

export PYXALINK_DEVICE_DIR=$work/devices
mkdir -m 700 "$PYXALINK_DEVICE_DIR"
export PATH=$cli_dir:$PATH
for name in a b; do
    "$sim" --name "$name" --no-console --no-eeprom-file --straps 1 >"$work/sim-$name.log" 2>&1 &
    pids+=($!)
done
for _ in $(seq 100); do
    [ -S "$PYXALINK_DEVICE_DIR/a.sock" ] && [ -S "$PYXALINK_DEVICE_DIR/b.sock" ] && break
    sleep 0.05
done
[ -S "$PYXALINK_DEVICE_DIR/b.sock" ] || fail "the simulated boards did not start"

cd "$work"
run() {
    echo "--- example $1"
    bash -euo pipefail "$work/example$1.sh" >"$work/out$1" 2>"$work/err$1" ||
        fail "example $1 ended with $?: $(cat "$work/err$1")"
    cat "$work/out$1"
}

# 1: N code 5 divides by 10; the board starts with M=1 and P0=4, so 25 MHz gives 62.5 MHz.
run 1
[ "$(cat out1)" = "P0: 62.500" ] || fail "example 1 printed '$(cat out1)'"
[ "$(clockbench-cli -d "$PYXALINK_DEVICE_DIR/a.sock" get divider-n)" = 5 ] ||
    fail "example 1 did not set Divider N"

# 2: both boards end with a valid CFG1.
run 2
for name in a b; do
    clockbench-cli -d "$PYXALINK_DEVICE_DIR/$name.sock" slot show cfg1 | grep -q '(holds)' ||
        fail "example 2 did not store CFG1 on board $name"
done

# 3: an image to download, then the backup, the download and the verify.
head -c 3000 /dev/urandom >OrvaneFw.bin
run 3
[ "$(stat -c %s eeprom-before.bin)" = 65536 ] || fail "example 3 backup is not 64 KiB"
[ "$(cat out3)" = "$(printf 'downloaded and verified 3000 bytes\nverified 3000 bytes')" ] ||
    fail "example 3 printed '$(cat out3)'"
clockbench-cli eeprom read 0 16 | grep -q "^00000000: $(head -c 16 OrvaneFw.bin | od -An -tx1 -v | xargs)$" ||
    fail "example 3 did not put the image at address 0"
echo "PASS"
