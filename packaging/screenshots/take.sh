#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the AppStream screenshots again from the program, into this folder.
# usage: packaging/screenshots/take.sh [BUILD_DIR]   (default build/default, built first)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
cmake --build "$build" --target appstream_screenshots
CLOCKBENCH_SCREENSHOT_DIR=$here "$build/tests/packaging/appstream_screenshots"
ls -l "$here"/*.png
