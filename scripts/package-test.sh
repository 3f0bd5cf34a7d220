#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packaging stage: the Debian packages of the commit checked out (HEAD; what is not committed
# is not in them) built twice and compared byte for byte (scripts/reproducible.sh), built once more
# in a throwaway root with only the Build-Depends (scripts/clean-root-build.sh), then the checks of
# them: what each package holds and needs, lintian on the .changes and the .dsc,
# hardening-check, and install / use / remove / purge with the packages' own tests in a throwaway
# root (the packaging.* tests of BUILD_DIR, a configured and built tree).
# usage: scripts/package-test.sh [BUILD_DIR]   (default build/ci; the packages go to BUILD_DIR/debian)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
out=$build/debian
scripts/reproducible.sh HEAD "$out"
scripts/clean-root-build.sh HEAD "$out"
CLOCKBENCH_DEBS=$(realpath "$out") ctest --test-dir "$build" --output-on-failure --no-tests=error \
    -R '^packaging\.(debs|lintian|hardening|deb)$'
