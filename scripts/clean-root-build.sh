#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the binary packages of a commit in a throwaway root made by mmdebstrap from this
# machine's apt sources that holds only build-essential and debian/control's Build-Depends
# (apt-get build-dep), as a build daemon does: as a user who is not root, with the tests unless
# --nocheck (then the nocheck option and profile). That shows that the Build-Depends suffice, for
# the build and for every test it runs. Then each package must hold the same files as the one in
# REFERENCE (a folder of packages of the same commit built here).
#   --arch ARCH  a root of that architecture (i386 on amd64: Debian's own packages of it), only
#                the architecture-dependent packages (-B)
#   --binnmu     as a binNMU: a binary-only changelog entry (+b1) on top, as a build daemon adds
#                one when the archive rebuilds an unchanged source
# Of another architecture or version, the packages are compared by name and file list with the
# architecture's and the version's names mapped. Nothing is installed on this machine; needs root.
# usage: scripts/clean-root-build.sh [--nocheck] [--arch ARCH] [--binnmu] [COMMIT [REFERENCE]]
#        (defaults: HEAD, build/debian)
set -euo pipefail
cd "$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"
nocheck=0 binnmu=0
host_arch=$(dpkg --print-architecture)
arch=$host_arch
while [ $# -gt 0 ]; do
    case $1 in
    --nocheck) nocheck=1 ;;
    --binnmu) binnmu=1 ;;
    --arch) arch=$2 && shift ;;
    *) break ;;
    esac
    shift
done
commit=${1:-HEAD}
reference=${2:-build/debian}
jobs=${JOBS:-8}
version=$(git show "$commit:debian/changelog" | dpkg-parsechangelog -l - -S Version)
upstream=${version%-*}
[ "$(id -u)" -eq 0 ] || { echo "skipped: making the throwaway root needs root"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$work/out
source=$folder/clockbench-$upstream
mkdir -p "$source"
git archive "$commit" | tar -x -C "$source"
built=$version
if [ "$binnmu" = 1 ]; then
    built=$version+b1
    # What a build daemon writes for a binNMU: the source's changelog with one binary-only entry.
    {
        printf 'clockbench (%s) unstable; urgency=low, binary-only=yes\n\n' "$built"
        printf '  * Binary-only non-maintainer upload for %s; no source changes.\n' "$arch"
        printf '  * Rebuild by the packaging stage.\n\n'
        printf ' -- Clockbench Developers <developers@clockbench.org>  %s\n\n' \
            "$(LC_ALL=C date -R -u -d "@$(git show -s --format=%ct "$commit")")"
        cat "$source/debian/changelog"
    } >"$work/changelog"
    mv "$work/changelog" "$source/debian/changelog"
fi
sources=
for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; do
    [ -s "$f" ] && sources=$f && break
done
[ -n "$sources" ] || { echo "FAIL: no apt sources on this machine" >&2; exit 1; }

options="parallel=$jobs" profiles=() binaries=-b what="with the tests"
if [ "$nocheck" = 1 ]; then
    options="nocheck $options" profiles=(-P nocheck) what="without the tests"
fi
[ "$arch" = "$host_arch" ] || binaries=-B
echo "== building $built for $arch $what in a throwaway root with only the Build-Depends at $(date -u +%T)"
# The machine's downloaded packages are linked in as apt's cache where the file system allows
# (of its own architecture only). The build runs as the user builder, whose home is not
# writable, as on a build daemon.
build_env="DEB_BUILD_OPTIONS=\"$options\"${profiles[*]:+ DEB_BUILD_PROFILES=nocheck}"
mmdebstrap --variant=buildd --mode=root --quiet --architectures="$arch" \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives"; cp -al /var/cache/apt/archives/*.deb "$1/var/cache/apt/archives/" 2>/dev/null || true' \
    --customize-hook="mkdir -p \"\$1/build\" && cp -a '$folder/.' \"\$1/build/\"" \
    --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq ${profiles[*]} /build/clockbench-$upstream" \
    --customize-hook="chroot \"\$1\" useradd --system --home-dir /nonexistent --no-create-home builder" \
    --customize-hook="chroot \"\$1\" chown -R builder /build" \
    --customize-hook="chroot \"\$1\" runuser -u builder -- env HOME=/nonexistent sh -c 'cd /build/clockbench-$upstream && \
        $build_env dpkg-buildpackage -us -uc $binaries'" \
    --customize-hook="find \"\$1/build\" -maxdepth 1 -name '*.deb' -exec cp {} '$folder/' \\;" \
    "$(. /etc/os-release && echo "$VERSION_CODENAME")" /dev/null "$sources" >"$work/build.log" 2>&1 || {
    grep -E '^(The following tests FAILED|[[:space:]]+[0-9]+ - )|tests passed' "$work/build.log" >&2 || true
    tail -n 60 "$work/build.log" >&2
    echo "FAIL: dpkg-buildpackage in the throwaway root" >&2
    exit 1
}
grep -E 'tests passed|tests failed' "$work/build.log" || true
ls "$folder"/*.deb >/dev/null 2>&1 || {
    tail -n 60 "$work/build.log" >&2
    echo "FAIL: the throwaway root's build made no package" >&2
    exit 1
}

# The reference's names and paths as this build's architecture and version give them.
multiarch() { dpkg-architecture -a "$1" -q DEB_HOST_MULTIARCH 2>/dev/null; }
mapped() {
    sed -e "s/_${version}_/_${built}_/; s/_${host_arch}\\.deb\$/_${arch}.deb/" \
        -e "s|/$(multiarch "$host_arch")/|/$(multiarch "$arch")/|g; s|-$(multiarch "$host_arch")\\.so|-$(multiarch "$arch").so|g"
}
(cd "$folder" && ls -- *.deb) >"$work/made"
(cd "$reference" && ls -- *.deb) | if [ "$binaries" = -B ]; then grep -v '_all\.deb$'; else cat; fi | mapped >"$work/expected"
diff -u "$work/expected" "$work/made" || { echo "FAIL: the root's build made other packages" >&2; exit 1; }
# Paths and modes; a debug file is named by its build ID, which another toolchain's release gives
# another value. A binNMU adds its changelog entry as changelog.Debian.ARCH.gz.
files_of() {
    dpkg-deb -c "$1" | awk '{ print $1, $6 }' |
        sed -E '\|/\.build-id/[0-9a-f]{2}/$|d; s|/\.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug$|/.build-id/ID.debug|' |
        grep -v "/changelog\\.Debian\\.$arch\\.gz\$" || true
}
while read -r deb; do
    reference_deb=
    for r in $(cd "$reference" && ls -- *.deb); do
        if [ "$(mapped <<<"$r")" = "$deb" ]; then reference_deb=$r; fi
    done
    diff -u <(files_of "$reference/$reference_deb" | mapped) <(files_of "$folder/$deb") ||
        { echo "FAIL: $deb holds other files when built with only the Build-Depends" >&2; exit 1; }
done <"$work/made"
if [ "$binnmu" = 1 ]; then
    for deb in "$folder"/*.deb; do
        [[ $deb == *-dbgsym_* ]] && continue
        dpkg-deb -c "$deb" | grep "/changelog\\.Debian\\.$arch\\.gz\$" >/dev/null ||
            { echo "FAIL: ${deb##*/} has no changelog of its binNMU" >&2; exit 1; }
    done
fi
echo "built $built for $arch $what with only the Build-Depends: $(wc -l <"$work/made") packages, each with the same files"
