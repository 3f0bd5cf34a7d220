#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The upstream tarball of a commit, as debian/changelog's version names it, beside the source
# folder where dpkg-buildpackage looks for it: git archive of everything but debian/ (which the
# Debian tarball brings), so the same commit always gives the same bytes.
# usage: scripts/orig-tarball.sh [COMMIT [FOLDER]]   (defaults: HEAD, the checkout's parent)
set -euo pipefail
cd "$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"
commit=${1:-HEAD}
folder=${2:-..}
version=$(git show "$commit:debian/changelog" | dpkg-parsechangelog -l - -S Version)
upstream=${version%-*}
tarball=$folder/clockbench_$upstream.orig.tar.gz
git archive --format=tar.gz --prefix="clockbench-$upstream/" -o "$tarball" "$commit" -- . ':!debian'
echo "$tarball"
