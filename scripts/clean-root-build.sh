#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the binary packages of a commit in a throwaway root made by mmdebstrap from this
# machine's apt sources that holds only build-essential and debian/control's Build-Depends
# (apt-get build-dep; with the nocheck profile and option: no tests), which shows that they
# suffice, and checks that each package holds the same files as those in REFERENCE (a folder of
# packages of the same commit built here). Nothing is installed on this machine; needs root.
# usage: scripts/clean-root-build.sh [COMMIT [REFERENCE]]   (defaults: HEAD, build/debian)
set -euo pipefail
cd "$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"
commit=${1:-HEAD}
reference=${2:-build/debian}
jobs=${JOBS:-8}
version=$(git show "$commit:debian/changelog" | dpkg-parsechangelog -l - -S Version)
upstream=${version%-*}
[ "$(id -u)" -eq 0 ] || { echo "skipped: making the throwaway root needs root"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$work/out
mkdir -p "$folder/clockbench-$upstream"
git archive "$commit" | tar -x -C "$folder/clockbench-$upstream"
sources=
for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; do
    [ -s "$f" ] && sources=$f && break
done
[ -n "$sources" ] || { echo "FAIL: no apt sources on this machine" >&2; exit 1; }
echo "== building in a throwaway root with only the Build-Depends at $(date -u +%T)"
# The machine's downloaded packages are linked in as apt's cache where the file system allows.
mmdebstrap --variant=buildd --mode=root --quiet \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives"; cp -al /var/cache/apt/archives/*.deb "$1/var/cache/apt/archives/" 2>/dev/null || true' \
    --customize-hook="mkdir -p \"\$1/build\" && cp -a '$folder/.' \"\$1/build/\"" \
    --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq -P nocheck /build/clockbench-$upstream" \
    --customize-hook="chroot \"\$1\" sh -c 'cd /build/clockbench-$upstream && \
        DEB_BUILD_OPTIONS=\"nocheck parallel=$jobs\" DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc -b'" \
    --customize-hook="find \"\$1/build\" -maxdepth 1 -name '*.deb' -exec cp {} '$folder/' \\;" \
    "$(. /etc/os-release && echo "$VERSION_CODENAME")" /dev/null "$sources" >"$work/build.log" 2>&1 || {
    tail -n 40 "$work/build.log" >&2
    echo "FAIL: dpkg-buildpackage in the throwaway root" >&2
    exit 1
}
(cd "$folder" && ls -- *.deb) >"$work/made"
(cd "$reference" && ls -- *.deb) >"$work/expected"
diff -u "$work/expected" "$work/made" || { echo "FAIL: the root's build made other packages" >&2; exit 1; }
# Paths and modes; a debug file is named by its build ID, which another toolchain's release gives
# another value.
files_of() {
    dpkg-deb -c "$1" | awk '{ print $1, $6 }' |
        sed -E '\|/\.build-id/[0-9a-f]{2}/$|d; s|/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$|/.build-id/ID.debug|'
}
while read -r deb; do
    diff -u <(files_of "$reference/$deb") <(files_of "$folder/$deb") ||
        { echo "FAIL: $deb holds other files when built with only the Build-Depends" >&2; exit 1; }
done <"$work/made"
echo "built with only the Build-Depends: $(wc -l <"$work/made") packages, each with the same files"
