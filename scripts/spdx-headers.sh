#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the licence line at the top of every tracked file that can carry one and lacks it, in the
# comment syntax of its type (after a shebang, an XML declaration or a man page's preprocessor
# line). Running it again changes nothing. Files that cannot carry a comment (JSON, fuzz corpora,
# pictures, the Debian changelog and copyright) get their licence from .reuse/dep5 instead.
# usage: spdx-headers.sh [--check] [FILE...]   (default: every file git tracks or would track)
#   --check  change nothing; list the files that lack the line and exit 1 if there are any
set -euo pipefail

check=0
if [ "${1:-}" = --check ]; then
    check=1
    shift
fi
cd "$(git rev-parse --show-toplevel)"

# Spelt in two parts so that REUSE tools reading this script do not take it for its own licence.
key='SPDX-License-''Identifier'
tag="$key: MIT"

# The comment that carries the line for a path, or nothing when the type cannot carry one.
comment_for() {
    case $1 in
    *.c | */include/*.h | *.map) echo "/* $tag */" ;;
    *.cpp | *.cc | *.h | *.hpp | *.cpp.in | *.h.in) echo "// $tag" ;;
    *.svg | *.xml | *.xml.in | *.qrc | *.ui) echo "<!-- $tag -->" ;;
    *.md) echo "<!-- $tag -->" ;;
    *.[1-8] | *.[1-8].in) echo ".\\\" $tag" ;;
    */CMakeLists.txt | CMakeLists.txt | *.cmake | *.cmake.in | *.sh | *.bash | *.py | *.py.in | *.pyi | */bash-completion/* | \
        *.toml | *.yml | *.yaml | *.cfg | *.ini | *.supp | *.dict | *.rules | *.desktop | \
        *.desktop.in | *.service | *.service.in | *.pc.in | *.shlibs.in | */shlibs.in | \
        */triggers | */postinst | */prerm | */postrm | */preinst | .gitignore | */.gitignore | .clang-format | .ci/*)
        echo "# $tag"
        ;;
    esac
}

# Lines that must stay first: a shebang, an XML declaration, a man page's preprocessor hint.
keeps_first_line() {
    case $1 in
    '#!'* | '<?xml'* | "'\\\""*) return 0 ;;
    esac
    return 1
}

if [ $# -eq 0 ]; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard)
else
    files=("$@")
fi

missing=()
for f in "${files[@]}"; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    line=$(comment_for "$f")
    [ -n "$line" ] || continue
    # Not grep -q: with pipefail, head cut off by an early exit would count as "missing".
    if head -n 5 "$f" | grep "$key:" >/dev/null; then continue; fi
    if [ "$check" = 1 ]; then
        missing+=("$f")
        continue
    fi
    first=$(head -n 1 "$f")
    tmp=$(mktemp)
    if [ -s "$f" ] && keeps_first_line "$first"; then
        { printf '%s\n' "$first" "$line"; tail -n +2 "$f"; } >"$tmp"
    else
        { printf '%s\n' "$line"; cat "$f"; } >"$tmp"
    fi
    # Written through the old file so that its mode stays.
    cat "$tmp" >"$f"
    rm -f "$tmp"
    echo "added: $f"
done

if [ "$check" = 1 ] && [ ${#missing[@]} -gt 0 ]; then
    printf 'no licence line: %s\n' "${missing[@]}" >&2
    exit 1
fi
exit 0
