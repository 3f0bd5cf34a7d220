#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A simulated board on "another machine", reached through OpenSSH's forwarding of a Unix socket:
# an sshd of the test's own on the loopback address, a clockbench-sim in a device directory that
# stands for the other machine's, and the forwarded socket in the user's own. Shows that the
# board is found and used through the forward, that one program at a time holds it across both
# sides, and that a dropped link fails clearly and at once.
# The commands of the README's "A simulated board over ssh" run as they stand there.
# Usage: ssh_forward_test.sh README CLI SIM PYTHON_PACKAGE_DIR
set -euo pipefail

readme=$1 cli=$(readlink -f "$2") sim=$(readlink -f "$3")
PYTHONPATH=$(readlink -f "$4")
export PYTHONPATH PYTHONDONTWRITEBYTECODE=1
here=$(cd "$(dirname "$0")" && pwd)

# The test makes its own boards, devices and runtime folders: none of the caller's.
unset PYXALINK_DEVICE PYXALINK_DEVICE_DIR PYXALINK_TRACE XDG_RUNTIME_DIR XDG_STATE_HOME

work=$(mktemp -d)
pids=() sshd_pid=""
# The clean-up never changes the outcome: the status is the one the script ended with. It also
# runs when the script is stopped from outside (TERM, INT, HUP), so no sshd or ssh is left.
cleanup() {
    local status=$?
    set +e
    end_processes "${pids[@]}" $sshd_pid
    end_ssh_processes
    wait 2>/dev/null
    rm -rf "$work" 2>/dev/null
    exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits up to 60 s for a condition, so that a loaded machine is no failure; met, it returns at
# once.
await() {
    for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
    return 1
}
skip() { echo "SKIP: $*"; exit 77; }
# shellcheck source=tests/remote/ssh_lib.sh
. "$here/ssh_lib.sh"

start_sshd || skip "no sshd to start here (scripts/install-deps.sh installs openssh-server)"

# The README's commands, one file per block of the section.
awk -v dir="$work" '
    /^### / { on = ($0 == "### A simulated board over ssh") }
    on && /^```sh$/ { n++; f = dir "/readme" n ".sh"; inside = 1; next }
    inside && /^```$/ { inside = 0; close(f); next }
    inside { print > f }' "$readme"
[ -f "$work/readme2.sh" ] && [ ! -f "$work/readme3.sh" ] || fail "expected two command blocks"

# The two machines: each its own runtime directory (so its own device directory), and the far
# one its own state directory for the board's EEPROM file.
remote_run=$work/remote-run local_run=$work/local-run
remote=$remote_run/pyxalink local=$local_run/pyxalink
mkdir -m 700 "$remote_run" "$local_run" "$work/bin" # $work is new: no -p, so each gets the mode
here_cli() { PYXALINK_DEVICE_DIR=$local "$cli" "$@"; }
there_cli() { PYXALINK_DEVICE_DIR=$remote "$cli" "$@"; }
# ssh as the README calls it, with the test's client configuration added.
printf '#!/bin/sh\nexec %s -F %s "$@"\n' "$(command -v ssh)" "$ssh_config" >"$work/bin/ssh"
chmod +x "$work/bin/ssh"

echo "--- the README's commands"
(
    cd "$work"
    PATH=$work/bin:$(dirname "$cli"):$(dirname "$sim"):$PATH
    export PATH
    XDG_RUNTIME_DIR=$remote_run XDG_STATE_HOME=$work/remote-state
    export XDG_RUNTIME_DIR XDG_STATE_HOME
    . ./readme1.sh >"$work/sim.log" 2>&1
    echo "$!" >"$work/sim.pid"
)
read -r sim_pid <"$work/sim.pid"
pids+=("$sim_pid")
await test -S "$remote/board.sock" || fail "the README's simulated board did not start: $(cat "$work/sim.log")"
(
    PATH=$work/bin:$(dirname "$cli"):$PATH
    export PATH XDG_RUNTIME_DIR=$local_run
    export BOARD_HOST=lab BOARD_SOCKET=$remote/board.sock
    bash -euo pipefail "$work/readme2.sh"
) >"$work/readme2.out" 2>&1 || fail "the using host's commands: $(cat "$work/readme2.out")"
cat "$work/readme2.out"
grep -q '^chip address: 0xd0' "$work/readme2.out" || fail "status through the README's forward"
# ssh -f went to the background on its own: found by its forward, ended by its id.
for cmdline in /proc/[0-9]*/cmdline; do
    if { tr '\0' ' ' <"$cmdline"; } 2>/dev/null | grep -q -- "-L $local/lab.sock:$remote/board.sock"; then
        pid=${cmdline#/proc/} pid=${pid%/cmdline}
        end_processes "$pid"
    fi
done
rm -f "$local/lab.sock"

ssh_pid=""
unforward() {
    [ -n "$ssh_pid" ] || return 0
    kill -CONT "$ssh_pid" 2>/dev/null || true
    kill "$ssh_pid" 2>/dev/null || true
    wait "$ssh_pid" 2>/dev/null || true
    ssh_pid=""
    rm -f "$local/lab.sock"
}
forward() { # a new forward in place of any before it
    unforward
    $outlive_never ssh -F "$ssh_config" -N -o ExitOnForwardFailure=yes \
        -o StreamLocalBindUnlink=yes -L "$local/lab.sock:$remote/board.sock" lab \
        2>>"$work/ssh.log" &
    ssh_pid=$!
    pids+=("$ssh_pid")
    await test -S "$local/lab.sock" || fail "the forward did not come up: $(cat "$work/ssh.log")"
}
forward
echo "--- found and used through the forward"
[ "$(here_cli list)" = "$local/lab.sock" ] || fail "list printed '$(here_cli list)'"
here_cli status | grep -q '^chip address: 0xd0' || fail "status: $(here_cli status 2>&1)"
here_cli set divider-n=5 >/dev/null || fail "set through the forward failed"
[ "$(there_cli get divider-n)" = 5 ] || fail "the far board does not hold Divider N = 5"
here_cli -y slot store cfg1 >/dev/null && here_cli slot load cfg1 >/dev/null ||
    fail "slot store and load through the forward failed"
python3 - "$local/lab.sock" <<'PY' || fail "the Python module could not use the forwarded board"
import sys, clockbench
with clockbench.open(sys.argv[1]) as board:
    board.fields["Divider N"] = 6
    assert board.fields["Divider N"] == 6
PY
[ "$(there_cli get divider-n)" = 6 ] || fail "Python's set did not reach the far board"

echo "--- one program at a time, across both sides"
# A Python program holds the board on one side until told to let go; the command line on the
# other side must be refused with the in-use status (3) and message.
cat >"$work/holder.py" <<'PY'
import sys, clockbench
with clockbench.open(sys.argv[1]) as board:
    board.registers
    open(sys.argv[2], "w").close()
    sys.stdin.read()
PY
hold() { # hold DIR PATH: the holder's pid in holder_pid, its input in fd 8
    rm -f "$work/held" "$work/hold-in"
    mkfifo "$work/hold-in"
    PYXALINK_DEVICE_DIR=$1 python3 "$work/holder.py" "$2" "$work/held" <"$work/hold-in" &
    holder_pid=$!
    pids+=("$holder_pid")
    exec 8>"$work/hold-in"
    await test -e "$work/held" || fail "the holder in $1 could not open the board"
}
release() {
    exec 8>&-
    wait "$holder_pid" || fail "the holder ended with $?"
}
refused() { # refused SIDE-CLI: regs must be refused as in use
    local status=0
    "$@" regs >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 3 ] && grep -q 'in use' "$work/err" ||
        fail "$* regs while the other side holds the board: exit $status, $(cat "$work/err")"
}
hold "$remote" "$remote/board.sock"
refused here_cli
release
hold "$local" "$local/lab.sock"
refused there_cli
release
here_cli regs >/dev/null && there_cli regs >/dev/null || fail "the board stayed held"

echo "--- a dropped link"
# Large enough that the download is still under way when the link goes, however fast the machine.
head -c 32768 /dev/urandom >"$work/image.bin"
bounded() { timeout --kill-after=5 20 "$@"; }
traced_past() { [ "$(wc -l <"$work/trace")" -gt "$1" ] || ! kill -0 "$2" 2>/dev/null; }
drop_during_download() { # drop_during_download SIGNAL: the download must fail, naming where
    local status=0 start
    forward
    : >"$work/trace"
    PYXALINK_TRACE=$work/trace here_cli -y eeprom download "$work/image.bin" >"$work/out" 2>"$work/err" &
    local download=$!
    pids+=("$download")
    # Cut once the write pass is well under way (and never before, however slow the machine).
    await traced_past 1000 "$download" || fail "the download made no progress: $(cat "$work/err")"
    kill -0 "$download" 2>/dev/null || fail "the download ended before the link was cut"
    start=$(date +%s%N)
    kill "-$1" "$ssh_pid"
    bounded tail --pid="$download" -f /dev/null || fail "the download did not end after the link was cut ($1)"
    wait "$download" || status=$?
    echo "SIG$1: exit $status after $((($(date +%s%N) - start) / 1000000)) ms: $(cat "$work/err")"
    [ "$status" -eq 1 ] || fail "the cut download ended with $status"
    grep -Eq 'eeprom download: the [a-z ]+ failed at 0x[0-9a-f]{4}' "$work/err" ||
        fail "the message does not say where it stopped: $(cat "$work/err")"
}
drop_during_download KILL # the link goes at once: the connection resets
drop_during_download STOP # the link stalls: the request times out
# After the link is gone the forwarded name leads nowhere: a clear refusal, at once.
kill -KILL "$ssh_pid"
wait "$ssh_pid" 2>/dev/null || true
status=0
bounded "$cli" -d "$local/lab.sock" regs >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 3 ] || fail "regs without the link: exit $status, $(cat "$work/err")"
echo "no link: $(cat "$work/err")"
# And with the link back, the board is as the far side left it and works.
forward
here_cli i2c write 0x81 0x11 >/dev/null || fail "the first use after the drop failed: $(here_cli i2c write 0x81 0x11 2>&1)"
[ "$(there_cli i2c read 0x81 1)" = 0x11 ] || fail "the write after the drop did not reach the chip"
echo PASS
