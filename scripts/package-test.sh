#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packaging stage: the Debian packages of the commit checked out (HEAD; what is not committed
# is not in them) built twice and compared byte for byte (scripts/reproducible.sh); built again in
# throwaway roots with only the Build-Depends (scripts/clean-root-build.sh): once with every test
# the build runs, and once for i386 as a binNMU, which shows that the source builds on a 32-bit
# architecture and configures with a version that is not the source's; the packages of 0.4.0 and
# 0.5.0-1 made from those releases' commits (scripts/release-debs.sh, kept in BUILD_DIR); then
# the checks of them: what each package holds and needs, lintian on the .changes and the .dsc,
# blhc, hardening-check, and install / use / remove / purge, the upgrades from 0.4.0 and 0.5.0-1
# and the packages' own tests in a throwaway root (the packaging.* tests of BUILD_DIR, a
# configured and built tree).
# usage: scripts/package-test.sh [BUILD_DIR]   (default build/ci; the packages go to BUILD_DIR/debian)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
out=$build/debian
# The upgrades start from what users have: "Version 0.4.0", the last release whose clockbench
# package held the udev rule and the command line; and 0.5.0-1, whose libpyxalink1 held the rule
# below /lib (the last commit of debian/changelog's 0.5.0-1).
releases=(0.4.0:ecf532017766365c01ee29b02e743da4c0f364fc 0.5.0-1:d437dd876fb99a8da7f386656e7d82e47bd26f93)
scripts/reproducible.sh HEAD "$out"
scripts/clean-root-build.sh HEAD "$out"
# i386 with the tests as well, as an i386 build daemon runs them: what 32 bits change (the width
# of long, size_t, the x87 floating point) shows in the tests more than in the compile. About
# twice the time of a build without them, which a CI machine of two cores can still afford.
scripts/clean-root-build.sh --arch i386 --binnmu HEAD "$out"
for release in "${releases[@]}"; do
    scripts/release-debs.sh "${release#*:}" "$build/old-releases/${release%%:*}"
done
CLOCKBENCH_DEBS=$(realpath "$out") CLOCKBENCH_OLD_DEBS=$(realpath "$build/old-releases") \
    ctest --test-dir "$build" --output-on-failure --no-tests=error \
    -R '^packaging\.(debs|lintian|hardening|deb)$'
