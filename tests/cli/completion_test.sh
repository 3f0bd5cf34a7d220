#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion as a user's shell runs it: bash-completion's own loader, our file, and the
# completion asked for half-typed command lines; field names come from the program itself.
# Usage: completion_test.sh COMPLETION_FILE CLI_DIR
set -uo pipefail

completion=$1
export PATH=$2:$PATH
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || { echo "no bash-completion" >&2; exit 77; }
# shellcheck disable=SC1090
source "$completion"
status=0

# expect "WORDS..." "REPLY..." : completes the last word of WORDS.
expect() {
    local line=$1 want=$2
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line COMP_POINT=${#line}
    COMPREPLY=()
    _clockbench_cli clockbench-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')
    if [ "$got" != "$want" ]; then
        echo "FAIL: '$line' completed to '$got', expected '$want'" >&2
        status=1
    fi
}

expect "clockbench-cli sl" "slot"
expect "clockbench-cli i2c" "i2c i2c-switch"
expect "clockbench-cli --json eep" "eeprom"
expect "clockbench-cli -d /tmp/x.sock st" "status"
expect "clockbench-cli sa" "save"
expect "clockbench-cli export --format " "c csv json"
expect "clockbench-cli export --f" "--format --from"
expect "clockbench-cli slot st" "store"
expect "clockbench-cli slot load " "cfg1 cfg2"
expect "clockbench-cli eeprom " "backup download read verify write"
expect "clockbench-cli eeprom download --f" "--full"
expect "clockbench-cli set divider-" "divider-m= divider-n= divider-p0= divider-p1="
expect "clockbench-cli get ypyn1" "ypyn1 ypyn10"
expect "clockbench-cli power o" "off on"
expect "clockbench-cli --clock " "100 400"
expect "clockbench-cli --ver" "--version"
expect "clockbench-cli regs --js" "--json"
expect "clockbench-cli slot store cfg1 --y" "--yes"
expect "clockbench-cli set --r" "--raw"
expect "clockbench-cli plan --fin 125 --a" "--all --any-vco --apply"
expect "clockbench-cli status --" "--all --clock --device --fin --json --trace --wait --yes"
expect "clockbench-cli --a" "--all"
expect "clockbench-cli --all sl" "slot"
[ $status -eq 0 ] && echo PASS
exit $status
