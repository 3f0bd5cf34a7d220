#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages (source and binary, no tests: the nocheck option and profile) of one
# commit twice, one build after the other, in two folders of different depth, with a different
# time zone, locale and umask, and compares every file they make byte for byte; a difference is
# shown with diffoscope and fails. The first build's files are kept in OUT. Both builds use this
# machine's packages (a build is reproducible for the build environment its .buildinfo names).
# usage: scripts/reproducible.sh [COMMIT [OUT]]   (defaults: HEAD, build/debian)
set -euo pipefail
cd "$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"
commit=${1:-HEAD}
out=${2:-build/debian}
jobs=${JOBS:-8}
version=$(git show "$commit:debian/changelog" | dpkg-parsechangelog -l - -S Version)
upstream=${version%-*}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() { # folder TZ LC_ALL umask
    local folder=$1
    mkdir -p "$folder/clockbench-$upstream"
    scripts/orig-tarball.sh "$commit" "$folder" >/dev/null
    git archive "$commit" | tar -x -C "$folder/clockbench-$upstream"
    echo "== building in $folder ($2, $3, umask $4) at $(date -u +%T)"
    (
        cd "$folder/clockbench-$upstream"
        umask "$4"
        env TZ="$2" LC_ALL="$3" DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck \
            dpkg-buildpackage -us -uc >"$folder/build.log" 2>&1
    ) || {
        tail -n 40 "$folder/build.log" >&2
        echo "FAIL: dpkg-buildpackage in $folder" >&2
        exit 1
    }
}
build "$work/a" UTC C.UTF-8 0022
build "$work/second/build/folder" Pacific/Auckland de_DE.UTF-8 0002

# What dpkg-buildpackage made, beside each source folder. The .buildinfo and .changes name the
# build's environment and are not compared (the .changes lists the .buildinfo's checksum).
made() { (cd "$1" && find . -maxdepth 1 -type f \( -name '*.deb' -o -name '*.dsc' -o -name '*.tar.*' \) | sort); }
made "$work/a" >"$work/first"
made "$work/second/build/folder" >"$work/second.list"
diff -u "$work/first" "$work/second.list" || { echo "FAIL: the builds made different files" >&2; exit 1; }
grep -q '\.deb$' "$work/first" || { echo "FAIL: no package made" >&2; exit 1; }
differ=0
while read -r f; do
    if ! cmp -s "$work/a/$f" "$work/second/build/folder/$f"; then
        echo "differs: ${f#./}" >&2
        if command -v diffoscope >/dev/null; then
            diffoscope --text - "$work/a/$f" "$work/second/build/folder/$f" | head -n 200 >&2 || true
        fi
        differ=1
    fi
done <"$work/first"
[ "$differ" = 0 ] || { echo "FAIL: the two builds differ" >&2; exit 1; }
echo "reproducible: $(wc -l <"$work/first") files byte-identical ($(grep -c '\.deb$' "$work/first") packages)"

rm -rf "$out"
mkdir -p "$out"
find "$work/a" -maxdepth 1 -type f -exec cp -p {} "$out/" \;
# The first build's log, for blhc (packaging.hardening).
cp "$work/a/build.log" "$out/clockbench_${version}_$(dpkg --print-architecture).build"
