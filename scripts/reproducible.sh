#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages (source and binary, no tests: the nocheck option and profile) of one
# commit twice, one build after the other, in two folders of different depth, with a different
# time zone, locale and umask, and compares every file they make byte for byte; a difference is
# shown with diffoscope and fails. The first build's files are kept in OUT. As root, with
# mmdebstrap, the second build runs in a throwaway root that holds only debian/control's
# Build-Depends (apt-get build-dep), which shows they suffice; SECOND=here builds it here too.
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
# The second build in a root of its own: the folder is made here and built there (as /build/...).
build_in_root() { # folder TZ LC_ALL umask
    local folder=$1 sources= f
    mkdir -p "$folder/clockbench-$upstream"
    scripts/orig-tarball.sh "$commit" "$folder" >/dev/null
    git archive "$commit" | tar -x -C "$folder/clockbench-$upstream"
    for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; do
        [ -s "$f" ] && sources=$f && break
    done
    echo "== building in a throwaway root with only the Build-Depends ($2, $3, umask $4) at $(date -u +%T)"
    # The machine's downloaded packages are linked in as apt's cache where the file system allows.
    mmdebstrap --variant=buildd --mode=root --quiet \
        --setup-hook='mkdir -p "$1/var/cache/apt/archives"; cp -al /var/cache/apt/archives/*.deb "$1/var/cache/apt/archives/" 2>/dev/null || true' \
        --customize-hook="mkdir -p \"\$1/build/folder\" && cp -a '$folder/.' \"\$1/build/folder/\"" \
        --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq -P nocheck \
            /build/folder/clockbench-$upstream" \
        --customize-hook="chroot \"\$1\" sh -c 'cd /build/folder/clockbench-$upstream && umask $4 && \
            env TZ=$2 LC_ALL=$3 DEB_BUILD_OPTIONS=\"nocheck parallel=$jobs\" DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc'" \
        --customize-hook="find \"\$1/build/folder\" -maxdepth 1 -type f -exec cp {} '$folder/' \\;" \
        "$(. /etc/os-release && echo "$VERSION_CODENAME")" /dev/null "$sources" >"$folder/build.log" 2>&1 || {
        tail -n 40 "$folder/build.log" >&2
        echo "FAIL: dpkg-buildpackage in the throwaway root" >&2
        exit 1
    }
}

build "$work/a" UTC de_DE.UTF-8 0022
if [ "${SECOND:-}" != here ] && [ "$(id -u)" -eq 0 ] && command -v mmdebstrap >/dev/null; then
    build_in_root "$work/second/build/folder" Pacific/Auckland C.UTF-8 0002
else
    build "$work/second/build/folder" Pacific/Auckland de_DE.UTF-8 0002
fi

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
