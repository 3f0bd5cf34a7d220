#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages of a past release, made from its commit as that release made them (up to
# 0.4.0: CPack, `cpack` in a build folder; since: dpkg-buildpackage, here without the tests), for
# the upgrade checks. Kept in OUT with the commit they are of: when OUT holds that commit's
# packages already, nothing is built.
# usage: scripts/release-debs.sh COMMIT OUT
set -euo pipefail
cd "$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"
commit=$(git rev-parse --verify "$1^{commit}")
out=$2
jobs=${JOBS:-8}
if [ -e "$out/commit" ] && [ "$(cat "$out/commit")" = "$commit" ] && ls "$out"/*.deb >/dev/null 2>&1; then
    echo "packages of ${commit:0:12} kept in $out"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
git archive "$commit" | tar -x -C "$work/src"
echo "== building the packages of ${commit:0:12} at $(date -u +%T)"
(
    cd "$work/src"
    if [ -e packaging/cpack.cmake ]; then
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLOCKBENCH_BUILD_TESTS=OFF \
            -DCLOCKBENCH_BUILD_BENCH=OFF
        cmake --build build -j "$jobs"
        cd build && cpack -B "$work/debs"
    else
        DEB_BUILD_OPTIONS="nocheck parallel=$jobs" DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc -b
        mkdir "$work/debs" && mv "$work"/*.deb "$work/debs/"
    fi
) >"$work/build.log" 2>&1 || {
    tail -n 40 "$work/build.log" >&2
    echo "FAIL: the packages of ${commit:0:12}" >&2
    exit 1
}
rm -rf "$out"
mkdir -p "$out"
find "$work/debs" -maxdepth 1 -name '*.deb' ! -name '*-dbgsym_*' -exec cp {} "$out/" \;
echo "$commit" >"$out/commit"
echo "packages of ${commit:0:12}: $(cd "$out" && ls -- *.deb | tr '\n' ' ')"
