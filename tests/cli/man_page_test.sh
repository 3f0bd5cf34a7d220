#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The man page renders without a single warning, and names every command the program has.
# Usage: man_page_test.sh PAGE CLI
set -euo pipefail
page=$1 cli=$2
warnings=$(groff -ww -man -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "FAIL: groff: $warnings" >&2; exit 1; }
warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "FAIL: man: $warnings" >&2; exit 1; }
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
for command in $("$cli" --help | sed -n '/^Commands:/,/^$/ s/^  \([a-z0-9-]*\) .*/\1/p'); do
    grep -Eq "^ {7}$command( |$)" <<<"$text" || { echo "FAIL: no entry for '$command'" >&2; exit 1; }
done
echo PASS
