#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Inside the test VM, in the machine's own file system (read-only over 9p): the gadget board is
# exported with USB/IP and attached again over the loopback address, with the README's own
# commands, and then used through the virtual host controller by the command line, the Python
# module and the program, request for request as through the local device. Then the link is cut
# in the middle of a download and brought back. Prints one line "USBVM USBIP: passed" or
# "USBVM USBIP: failed: REASON".
#   usbip_stage.sh GADGET CLI PROGRAM PYTHON_DIR README RULES
set -uo pipefail

gadget_program=$1 cli=$2 program=$3 python_dir=$4 readme=$5 rules=$6
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home
export PYTHONPATH=$python_dir PYTHONDONTWRITEBYTECODE=1
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime XDG_CACHE_HOME=/tmp/cache
# Only USB bridges: no simulated board of anyone's is looked at.
export PYXALINK_DEVICE_DIR=/tmp/no-boards
mkdir -m 700 "$HOME" "$XDG_RUNTIME_DIR" "$PYXALINK_DEVICE_DIR" # a fresh /tmp: no -p, so each gets the mode
work=/tmp/usbip
mkdir -p "$work"
cd "$work" || exit

pids=() sshd_pid=""
finish() {
    echo "USBVM USBIP: $1"
    for pid in "${pids[@]}" $sshd_pid; do kill "$pid" 2>/dev/null; done
    exit 0
}
fail() {
    echo "usbip: FAILED: $*"
    finish "failed: $*"
}
note() { echo "usbip: $*"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# --- the gadget and its control channel --------------------------------------------------------
mkfifo gadget.in
"$gadget_program" --straps 1 <gadget.in >gadget.out 2>gadget.err &
pids+=("$!")
exec 3>gadget.in
answers() { grep -cE '^(ok|error)' gadget.out; }
# gadget LINE: sends one control line and waits for its answer; the answer's data lines in
# $work/answer.
gadget() {
    local before lines
    before=$(answers) lines=$(wc -l <gadget.out)
    echo "$1" >&3
    for _ in $(seq 3000); do
        [ "$(answers)" -gt "$before" ] && break
        sleep 0.01
    done
    tail -n +$((lines + 1)) gadget.out >answer
    grep -q '^ok$' answer || fail "the gadget did not do '$1': $(cat answer gadget.err)"
}
for _ in $(seq 300); do grep -q '^ready' gadget.out && break; sleep 0.05; done
grep -q '^ready' gadget.out || fail "the gadget did not start: $(cat gadget.err)"

# The bus id of the bridge on a controller of the given driver (dummy_hcd, vhci_hcd), or nothing.
bridge_on() {
    local d
    for d in /sys/bus/usb/devices/*; do
        [ "$(cat "$d/idVendor" 2>/dev/null)" = 1209 ] || continue
        case "$(readlink -f "$d")" in */"$1"*) basename "$d"; return 0 ;; esac
    done
    return 1
}
wait_for() { # wait_for TENTHS COMMAND...: until the command succeeds
    local n=$1
    shift
    for _ in $(seq "$n"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}
wait_for 200 bridge_on dummy_hcd || fail "the gadget never appeared on dummy_hcd"
local_busid=$(bridge_on dummy_hcd)

# --- the same board state before every pass, so that even the replies must match ------------
gadget regs
start_regs=$(sed -n 's/^regs //p' answer)
gadget "eeprom 0 4096"
start_image=$(sed -n 's/^eeprom //p' answer)
gadget "eeprom A000 256"
start_slots=$(sed -n 's/^eeprom //p' answer)
reset_board() {
    gadget "setregs $start_regs"
    gadget "seteeprom 0 $start_image"
    gadget "seteeprom A000 $start_slots"
    gadget clear
}
# log NAME: the requests since the last reset, as the board saw them, into NAME.log
log() {
    gadget log
    grep '^entry ' answer >"$1.log"
}

head -c 4096 /dev/urandom >image.bin
cat >python_pass.py <<'PY'
import sys, clockbench
with clockbench.open(sys.argv[1]) as board:
    board.fields["Divider N"] = 6
    board.set(**{"Divider M": 1, "P0 Post Divider Enable": 1})
    print(board.registers.hex(" "))
    print(board.status().pll_locked)
    print(next(iter(board.monitor(interval=0, count=1))).status.pll_locked)
    board.slots["cfg2"].store()
    board.slots["cfg2"].load()
    board.eeprom.download(open(sys.argv[2], "rb").read()[:512])
PY

# pass DEVICE NAME: everything the brief of each front end asks, against DEVICE; the gadget's
# request logs in NAME-cli.log, NAME-python.log and NAME-program.log.
pass() {
    local device=$1 name=$2 c
    reset_board
    for c in "status" "regs" "set divider-n=5" "-y slot store cfg1" "-y slot load cfg1" \
        "-y eeprom download image.bin" "eeprom verify image.bin"; do
        # shellcheck disable=SC2086 # the case is the command's words: split on purpose
        timeout 120 "$cli" -d "$device" $c >"$name-cli.out" 2>&1 ||
            fail "$name: clockbench-cli $c: $(cat "$name-cli.out")"
    done
    log "$name-cli"
    reset_board
    timeout 120 python3 python_pass.py "$device" image.bin >"$name-python.out" 2>&1 ||
        fail "$name: the Python module: $(cat "$name-python.out")"
    log "$name-python"
    # The program's start and its first refresh ticks (one a second).
    reset_board
    "$program" --device "$device" >"$name-program.out" 2>&1 &
    local app=$!
    pids+=("$app")
    # Its start and two ticks, however slowly the emulated machine starts a Qt program.
    local waited=0
    sleep 4.5
    while log "$name-program" && [ "$(wc -l <"$name-program.log")" -lt 20 ] && [ $waited -lt 60 ]; do
        sleep 1
        waited=$((waited + 1))
    done
    kill "$app"
    wait "$app" 2>/dev/null
    log "$name-program"
    note "$name: $(wc -l <"$name-cli.log") requests from the command line, $(wc -l <"$name-python.log") from Python, $(wc -l <"$name-program.log") from the program"
}

# A refresh tick and a 1 KiB verify, timed (the VM has one processor: the same for both paths).
cat >bench.py <<'PY'
import sys, time, clockbench
with clockbench.open(sys.argv[1]) as board:
    board.eeprom.download(bytes(range(256)) * 4)
    t = time.perf_counter()
    for _ in board.monitor(interval=0, count=50):
        pass
    tick = (time.perf_counter() - t) / 50
    t = time.perf_counter()
    board.eeprom.verify(bytes(range(256)) * 4)
    print(f"tick {tick * 1e3:.2f} ms, 1 KiB verify {(time.perf_counter() - t) * 1e3:.0f} ms")
PY
bench() {
    timeout 120 python3 bench.py "$1" >bench.out 2>&1 || fail "the bench on $1: $(cat bench.out)"
    note "bench $2: $(cat bench.out)"
}

# Streams must agree request for request, replies included; the program's for as long as both
# ran (at least its start and two ticks: port 3, port 0 and 2 x 9).
same_streams() {
    local kind n
    for kind in cli python; do
        cmp -s "local-$kind.log" "attached-$kind.log" ||
            fail "the $kind requests differ: $(diff "local-$kind.log" "attached-$kind.log" | head -5)"
    done
    n=$(wc -l <local-program.log)
    [ "$(wc -l <attached-program.log)" -lt "$n" ] && n=$(wc -l <attached-program.log)
    [ "$n" -ge 20 ] || fail "the program made only $n requests"
    head -n "$n" local-program.log >local-program.head
    head -n "$n" attached-program.log >attached-program.head
    cmp -s local-program.head attached-program.head ||
        fail "the program's requests differ: $(diff local-program.head attached-program.head | head -5)"
}

note "local pass on usb:$local_busid"
[ "$("$cli" list)" = "usb:$local_busid" ] || fail "list before the export: $("$cli" list 2>&1)"
pass "usb:$local_busid" local
bench "usb:$local_busid" local

# --- exported and attached with the README's commands ---------------------------------------
awk '/^## / { on = ($0 == "## A board on another machine") }
     on && /^```sh$/ { n++; f = "readme" n ".sh"; inside = 1; next }
     inside && /^```$/ { inside = 0; close(f); next }
     inside { print > f }' "$readme"
[ -f readme3.sh ] || fail "the README's section has fewer than three command blocks"
export BOARD_HOST=127.0.0.1
# The exporting host's commands find the bus id themselves; the using host is told it.
bash -eu readme1.sh >readme1.out 2>&1 || fail "the exporting host's commands: $(cat readme1.out)"
wait_for 100 sh -c 'usbip list -r 127.0.0.1 | grep -q 1209:0001' || fail "usbipd does not export the board"
export BUSID=$local_busid
bash -eu readme2.sh >readme2.out 2>&1 || fail "the using host's commands: $(cat readme2.out)"
wait_for 200 bridge_on vhci_hcd || fail "no bridge on vhci_hcd after the attach: $(cat readme2.out)"
attached=usb:$(bridge_on vhci_hcd)
note "attached as $attached"
# The exported device stays listed on its own host but the kernel holds it for the network:
# it does not open there while it is exported.
listed() { "$cli" list | grep -qx "$attached"; }
wait_for 50 listed || fail "list after the attach: $("$cli" list 2>&1)"
status=0
timeout 30 "$cli" -d "usb:$local_busid" status >exported.out 2>&1 || status=$?
note "the exported usb:$local_busid: exit $status: $(head -1 exported.out)"
[ "$status" -eq 3 ] || fail "the exported device opened on its own host: exit $status"

# --- the udev rule: the attached device gets what a local one gets ---------------------------
# Installed as "Using a real board" says, into the scratch layer over the machine's files;
# udevadm test runs the rules for a device as udevd would.
if command -v udevadm >/dev/null; then
    install -m 644 "$rules" /etc/udev/rules.d/
    tags() { # the device's tags, in name order
        udevadm test --action=add "/sys/bus/usb/devices/$1" 2>/dev/null |
            sed -n 's/^TAGS=//p' | tr ':' '\n' | sed '/^$/d' | sort | paste -sd, -
    }
    local_tags=$(tags "$local_busid") attached_tags=$(tags "${attached#usb:}")
    note "udev: usb:$local_busid $local_tags, $attached $attached_tags"
    case ",$attached_tags," in *,uaccess,*) ;; *) fail "the udev rule did not tag $attached: '$attached_tags'" ;; esac
    [ "$attached_tags" = "$local_tags" ] || fail "udev tags the attached device otherwise than the local one"
else
    note "no udevadm here: the rule's match on the attached device is not shown"
fi

pass "$attached" attached
bench "$attached" attached
same_streams
note "the request streams through $attached and usb:$local_busid are the same"

# --- the link cut in the middle of a download -----------------------------------------------
answered() {
    gadget usb
    sed -n 's/.* answered=\([0-9]*\).*/\1/p' answer
}
reset_board
base=$(answered)
timeout 120 "$cli" -y -d "$attached" eeprom download image.bin >cut.out 2>&1 &
download=$!
for _ in $(seq 600); do
    [ "$(answered)" -gt $((base + 500)) ] && break
    sleep 0.05
done
t0=$(now_ms)
# The exporting host takes the board back: the link goes from under the using host. (A detach
# on the using host waits for the device to fall idle, so it cannot cut a running download.)
usbip unbind -b "$local_busid" >readme3.out 2>&1 || fail "the unbind: $(cat readme3.out)"
note "cut after $(($(now_ms) - t0)) ms, $(($(answered) - base)) requests into the download: $(tr '\n' ' ' <readme3.out)"
wait "$download"
status=$?
note "cut: exit $status after $(($(now_ms) - t0)) ms: $(cat cut.out)"
[ "$status" -eq 1 ] || fail "the cut download ended with $status (124: it hung): $(cat cut.out)"
grep -Eq 'eeprom download: the [a-z ]+ failed at 0x[0-9a-f]{4}' cut.out ||
    fail "the cut download does not say where it stopped: $(cat cut.out)"
status=0
timeout 30 "$cli" -d "$attached" regs >gone.out 2>&1 || status=$?
note "without the link: exit $status: $(head -1 gone.out)"
[ "$status" -eq 3 ] || fail "regs without the link ended with $status: $(cat gone.out)"

# Back again: the first use finds the bridge at the chip, whatever the cut left it at.
wait_for 100 bridge_on dummy_hcd || fail "the board did not come back on the exporting host"
bash -eu readme3.sh >readme3.out 2>&1 || true # the using host's port, if still shown
usbip bind -b "$local_busid" >bind.out 2>&1 || fail "the bind again: $(cat bind.out)"
bash -eu readme2.sh >readme2.out 2>&1 || fail "the attach again: $(cat readme2.out)"
wait_for 200 bridge_on vhci_hcd || fail "no bridge after the second attach"
attached=usb:$(bridge_on vhci_hcd)
timeout 30 "$cli" -d "$attached" i2c write 0x81 0x11 >next.out 2>&1 ||
    fail "the first use after the cut: $(cat next.out)"
gadget regs
[ "$(sed -n 's/^regs //p' answer | cut -d' ' -f2)" = 11 ] || fail "the write after the cut did not reach the chip"

# --- the program loses the board and finds it again -----------------------------------------
gadget clear
# Line-buffered, so that its trace lines are there as they happen.
stdbuf -oL "$program" --device "$attached" >lost.out 2>&1 &
app=$!
pids+=("$app")
sleep 3
bash -eu readme3.sh >readme3.out 2>&1 || fail "the second detach: $(cat readme3.out)"
sleep 3
grep -q "^Failed to open ($attached)" lost.out || fail "the program did not find the board lost: $(cat lost.out)"
gadget clear
bash -eu readme2.sh >readme2.out 2>&1 || fail "the third attach: $(cat readme2.out)"
wait_for 200 bridge_on vhci_hcd || fail "no bridge after the third attach"
sleep 4
kill "$app"
wait "$app" 2>/dev/null
log reconnect
kill -0 "$app" 2>/dev/null && fail "the program did not end"
grep -c "^DeviceName = ($attached)" lost.out | grep -qx 2 || fail "the program did not reopen the board: $(cat lost.out)"
# The reconnect's power-up: port 0 read, written with the power on, then the I2C switch steps.
grep -q '^entry 97 ' reconnect.log || fail "no power-up sequence after the reconnect: $(cat reconnect.log)"
grep -q '^entry 92 D1' reconnect.log || fail "no image read after the reconnect"
note "the program lost the board and found it again"

# --- inside an ssh tunnel --------------------------------------------------------------------
# The using host gets a network namespace of its own, whose loopback address is its own: it
# reaches the exporting host only through ssh, whose connection a proxy carries into the first
# namespace. There the README's tunnel command runs as it stands, on port 3240.
bash -eu readme3.sh >readme3.out 2>&1 || fail "the detach before the tunnel: $(cat readme3.out)"
detached() { ! bridge_on vhci_hcd; }
wait_for 100 detached || fail "the board stayed attached"
# shellcheck source=tests/remote/ssh_lib.sh
. "$(dirname "$0")/../remote/ssh_lib.sh"
start_sshd || fail "no sshd for the tunnel"
echo "    ProxyCommand nsenter --net=/proc/1/ns/net bash -c 'exec 3<>/dev/tcp/127.0.0.1/%p; cat <&3 & exec cat >&3'" >>"$ssh_config"
mkdir -p bin
printf '#!/bin/sh\nexec /usr/bin/ssh -F %s "$@"\n' "$ssh_config" >bin/ssh
chmod +x bin/ssh
BOARD_HOST=lab unshare --net bash -c 'ip link set lo up && PATH=$PWD/bin:$PATH bash -eu readme4.sh' \
    >readme4.out 2>&1 || fail "the README's tunnel: $(cat readme4.out)"
tunnel=""
for cmdline in /proc/[0-9]*/cmdline; do
    if { tr '\0' ' ' <"$cmdline"; } 2>/dev/null | grep -q -- '-L 3240:localhost:3240'; then
        tunnel=${cmdline#/proc/} tunnel=${tunnel%/cmdline}
    fi
done
[ -n "$tunnel" ] || fail "no ssh tunnel is running"
pids+=("$tunnel")
wait_for 200 bridge_on vhci_hcd || fail "no bridge on vhci_hcd through the tunnel: $(cat readme4.out)"
attached=usb:$(bridge_on vhci_hcd)
timeout 60 "$cli" -d "$attached" status >tunnel.out 2>&1 || fail "status through the tunnel: $(cat tunnel.out)"
grep -q '^chip address: 0xd1' tunnel.out || fail "status through the tunnel: $(cat tunnel.out)"
note "through the ssh tunnel as $attached: $(head -1 tunnel.out)"
bash -eu readme3.sh >readme3.out 2>&1 || fail "the detach after the tunnel: $(cat readme3.out)"
kill "$tunnel"
finish passed
