# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# An sshd of the test's own on the loopback address: its own host key, configuration, port and
# client key, all in $work; nothing of the machine's or the user's ssh setup is read or changed.
# Sourced; needs $work and fail(). Sets ssh_config (a client configuration whose host "lab"
# reaches it) and sshd_pid.

# Put before a command started in the background, it dies with the script (when setpriv is there).
outlive_never=
command -v setpriv >/dev/null && outlive_never="setpriv --pdeathsig KILL"

start_sshd() {
    local sshd port
    sshd=$(command -v sshd || echo /usr/sbin/sshd)
    [ -x "$sshd" ] && command -v ssh >/dev/null && command -v ssh-keygen >/dev/null || return 1
    mkdir -m 700 "$work/ssh"
    ssh-keygen -q -t ed25519 -N '' -C clockbench-test-host -f "$work/ssh/host_key"
    ssh-keygen -q -t ed25519 -N '' -C clockbench-test-user -f "$work/ssh/id"
    cp "$work/ssh/id.pub" "$work/ssh/authorized_keys"
    for _ in $(seq 20); do
        port=$((20000 + RANDOM % 20000))
        cat >"$work/ssh/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
PidFile none
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowStreamLocalForwarding yes
AllowTcpForwarding yes
StreamLocalBindUnlink yes
StrictModes no
LogLevel ERROR
CONF
        # As root sshd wants its privilege-separation folder, which only its own service makes:
        # a private /run in a mount namespace of its own stands in, and the machine's is untouched.
        # It never outlives the script that started it, however that ends (a kill -9 too): the
        # kernel ends it with its parent (unshare and sh exec, so the parent stays the script).
        if [ "$(id -u)" -eq 0 ]; then
            $outlive_never unshare --mount --propagation private sh -c \
                'mount -t tmpfs -o mode=755 tmpfs /run && mkdir -m 755 /run/sshd && exec "$0" "$@"' \
                "$sshd" -D -e -f "$work/ssh/sshd_config" 2>"$work/ssh/sshd.log" &
        else
            $outlive_never "$sshd" -D -e -f "$work/ssh/sshd_config" 2>"$work/ssh/sshd.log" &
        fi
        sshd_pid=$!
        cat >"$work/ssh/config" <<CONF
Host lab
    HostName 127.0.0.1
    Port $port
    User $(id -un)
    IdentityFile $work/ssh/id
    IdentitiesOnly yes
    UserKnownHostsFile $work/ssh/known_hosts
    StrictHostKeyChecking yes
    GlobalKnownHostsFile /dev/null
    BatchMode yes
    ControlMaster no
    ConnectTimeout 5
    ServerAliveInterval 1
    ServerAliveCountMax 3
CONF
        echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/ssh/host_key.pub")" >"$work/ssh/known_hosts"
        ssh_config=$work/ssh/config
        # Up to 30 s on a loaded machine; a ready sshd answers the first try.
        for _ in $(seq 300); do
            ssh -F "$ssh_config" lab true 2>/dev/null && return 0
            kill -0 "$sshd_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
    done
    echo "sshd did not start: $(cat "$work/ssh/sshd.log")" >&2
    return 1
}

# Ends the given processes by their ids: TERM, up to a second to go, then KILL (a stopped one is
# continued first so that it sees the TERM).
end_processes() {
    local pid
    for pid in "$@"; do kill -TERM "$pid" 2>/dev/null && kill -CONT "$pid" 2>/dev/null; done
    for pid in "$@"; do
        for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
        kill -KILL "$pid" 2>/dev/null || true
    done
}

# Ends every process of the test's own ssh setup under $work: the sshd and its sessions, and the
# clients that use its configuration (also one that went to the background with ssh -f), each
# by its id, found by the test's own folder in its command line.
end_ssh_processes() {
    local cmdline pid found=()
    [ -n "${work:-}" ] || return 0
    for cmdline in /proc/[0-9]*/cmdline; do
        pid=${cmdline#/proc/} pid=${pid%/cmdline}
        [ "$pid" = "$$" ] && continue
        if { tr '\0' ' ' <"$cmdline"; } 2>/dev/null | grep -qF -- "$work/ssh/"; then
            found+=("$pid")
        fi
    done
    [ ${#found[@]} -eq 0 ] || end_processes "${found[@]}"
}
