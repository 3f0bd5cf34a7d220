#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Clockbench as installed and as packaged:
#   layout     each install component into a prefix of its own: every file where its package
#              wants it, what it says, no run path in an installed ELF file
#   board      the whole install in a temporary prefix: a third-party program built through
#              pkg-config and find_package(Pyxalink), clockbench-sim, and clockbench started by
#              the desktop entry's command, all on one simulated board
#   metadata   AppStream data, desktop entry, manual pages and the user unit as their own tools
#              judge them
#   licence    reuse lint, and the SPDX line in every file that can carry one
#   version    debian/changelog's newest entry is of the project's version
# The Debian packages that dpkg-buildpackage made into $CLOCKBENCH_DEBS (scripts/package-test.sh
# builds them and runs these; without them they skip):
#   debs       the packages made and what each holds, needs and replaces
#   lintian    lintian's verdict on the .changes and the .dsc: no tag of any level (pedantic
#              included) but those overridden with a reason
#   hardening  hardening-check on every ELF file the packages ship; the build's compile commands
#              carry the distribution's flags
#   deb        in a throwaway root made by mmdebstrap (nothing of this machine changes): each way a
#              user installs (program; program and simulated board; command line; development;
#              Python) with apt-get, used, removed and purged, nothing left; the upgrades from
#              the packages of 0.4.0 and 0.5.0-1 ($CLOCKBENCH_OLD_DEBS/VERSION, made from those
#              releases' commits): by dpkg one package group after the other, in the orders
#              that could lose the udev rule, and by apt from an archive; then the packages' own
#              tests (debian/tests) run there by autopkgtest
# usage: package_test.sh MODE BUILD_DIR SOURCE_DIR
# From the build: VERSION, LIBVERSION, CONFIG, BINDIR, LIBDIR, INCLUDEDIR, DATADIR, MANDIR,
# HAS_PROGRAM, HAS_CLI (1 or 0), PYTHON_MODULE (the compiled module's file name, when built),
# USB_ID (the build's PYXALINK_USB_ID).
set -euo pipefail
# No `grep -q` at the end of a pipeline: under pipefail its early exit can fail the writer with
# SIGPIPE, which fails the pipeline at random (or, negated, passes it); such greps read all.

mode=$1
build=$2
source=$3
skip=77
debs=${CLOCKBENCH_DEBS:-}
old_debs=${CLOCKBENCH_OLD_DEBS:-}

work=$(mktemp -d)
pids=()
installed_packages=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ ${#installed_packages[@]} -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${installed_packages[@]}" >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    # What the board said, when one ran.
    [ -s "$work/sim.log" ] && tail -n 20 "$work/sim.log" | sed 's/^/clockbench-sim: /' >&2
    echo "FAIL: $*" >&2
    exit 1
}

need() { # tool... : skipped when one is missing
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || {
            echo "skipped: $tool not found (scripts/install-deps.sh installs it)"
            exit $skip
        }
    done
}

packages() { cat "$build/packaging/packages.txt"; }

# The packages' version (upstream-revision), from the changelog they were made from.
DEBVERSION=${DEBVERSION:-$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version 2>/dev/null || true)}
deb_of() { # package [folder [version]]: the package's file, of this architecture or of all
    local f
    for f in "${2:-$debs}/$1_${3:-$DEBVERSION}_"{"$(dpkg --print-architecture)",all}.deb; do
        [ -e "$f" ] && break
    done
    echo "$f"
}
need_debs() {
    [ -n "$debs" ] || {
        echo "skipped: no packages given (CLOCKBENCH_DEBS); scripts/package-test.sh builds them and runs this"
        exit $skip
    }
    [ -d "$debs" ] || fail "CLOCKBENCH_DEBS=$debs is no folder"
}

# What a package holds, relative to the prefix, one line each; a line with * matches any file in
# a folder of the package's own (the Python module's).
package_files() {
    local p=$1 f
    case $p in
    libpyxalink1)
        echo "$LIBDIR/libpyxalink.so.1"
        echo "$LIBDIR/libpyxalink.so.$LIBVERSION"
        ;;
    libpyxalink-udev)
        # Where 0.4.0 had it: a path that is one file with /lib/udev/... on a merged /usr, which
        # dpkg would not know.
        echo "lib/udev/rules.d/60-pyxalink.rules"
        [ "${2:-}" = /usr/ ] && echo "$DATADIR/lintian/overrides/libpyxalink-udev"
        ;;
    libpyxalink-dev)
        echo "$INCLUDEDIR/pyxalink/pyxalink.h"
        echo "$LIBDIR/libpyxalink.so"
        echo "$LIBDIR/pkgconfig/pyxalink.pc"
        echo "$LIBDIR/cmake/Pyxalink/PyxalinkConfig.cmake"
        echo "$LIBDIR/cmake/Pyxalink/PyxalinkConfigVersion.cmake"
        echo "$LIBDIR/cmake/Pyxalink/PyxalinkTargets.cmake"
        echo "$LIBDIR/cmake/Pyxalink/PyxalinkTargets-${CONFIG:-noconfig}.cmake"
        for f in "$source"/packaging/man/*.3; do
            [ -e "$f" ] && echo "$MANDIR/man3/${f##*/}.gz"
        done
        ;;
    clockbench)
        [ "$HAS_PROGRAM" = 1 ] && echo "$BINDIR/clockbench"
        echo "$DATADIR/applications/org.clockbench.Clockbench.desktop"
        echo "$DATADIR/applications/clockbench.desktop"
        echo "$DATADIR/icons/hicolor/scalable/apps/clockbench.svg"
        echo "$DATADIR/icons/hicolor/48x48/apps/clockbench.png"
        echo "$DATADIR/doc/clockbench/README.gz"
        [ "${2:-}" = /usr/ ] && echo "$DATADIR/lintian/overrides/clockbench"
        for f in "$source"/packaging/metainfo/*.metainfo.xml.in; do
            f=${f%.in}
            [ -e "$f.in" ] && echo "$DATADIR/metainfo/${f##*/}"
        done
        for f in "$source"/packaging/mime/*.xml; do
            [ -e "$f" ] && echo "$DATADIR/mime/packages/${f##*/}"
        done
        for f in "$source"/packaging/man/*.[1-8]; do
            [ -e "$f" ] || continue
            case ${f##*/} in clockbench-sim.* | clockbench-cli.* | *.3) continue ;; esac
            echo "$MANDIR/man${f##*.}/${f##*/}.gz"
        done
        ;;
    clockbench-cli)
        [ "$HAS_CLI" = 1 ] && echo "$BINDIR/clockbench-cli"
        for f in "$source"/packaging/man/clockbench-cli.[1-8]; do
            [ -e "$f" ] && echo "$MANDIR/man${f##*.}/${f##*/}.gz"
        done
        for f in "$source"/packaging/bash-completion/*; do
            [ -e "$f" ] && echo "$DATADIR/bash-completion/completions/${f##*/}"
        done
        ;;
    clockbench-sim)
        echo "$BINDIR/clockbench-sim"
        echo "lib/systemd/user/clockbench-sim.service"
        for f in "$source"/packaging/man/clockbench-sim.[1-8]; do
            [ -e "$f" ] && echo "$MANDIR/man${f##*.}/${f##*/}.gz"
        done
        ;;
    python3-clockbench)
        # Debian's folder below /usr (the package); below another prefix it may be the
        # interpreter's own (/usr/local). The compiled module is there, the rest is the module's,
        # and its metadata beside it.
        local pydir=lib/python3/dist-packages/clockbench
        [ "${2:-}" = /usr/ ] || pydir="lib/python3*/dist-packages/clockbench"
        [ -n "${PYTHON_MODULE:-}" ] && [ "${2:-}" = /usr/ ] && echo "$pydir/$PYTHON_MODULE"
        echo "$pydir/*"
        echo "$pydir-$VERSION.dist-info/METADATA"
        echo "$pydir-$VERSION.dist-info/entry_points.txt"
        echo "$pydir-$VERSION.dist-info/top_level.txt"
        [ "${2:-}" = /usr/ ] && echo "$DATADIR/lintian/overrides/python3-clockbench"
        ;;
    *)
        fail "no file list for the package $p"
        ;;
    esac
    # Added to each package when it is made (dh_installdocs, dh_installchangelogs: the
    # upstream history is NEWS).
    if [ "${2:-}" = /usr/ ]; then
        echo "$DATADIR/doc/$p/copyright"
        echo "$DATADIR/doc/$p/changelog.Debian.gz"
        echo "$DATADIR/doc/$p/changelog.gz"
    fi
}

# The files (and links) below a folder, relative to it, sorted.
files_below() {
    (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort)
}

# Compares found files with a package's list: each plain line found, nothing unlisted.
check_package_files() { # package found-list-file prefix
    local p=$1 found=$2 prefix=$3 pattern f ok=1
    local -a patterns
    # A line that starts with / is where the package puts it whatever the prefix.
    mapfile -t patterns < <(package_files "$p" "$prefix" | sed "\\|^/|!s|^|$prefix|")
    for pattern in "${patterns[@]}"; do
        [[ $pattern == *'*'* ]] && continue
        grep -qxF "$pattern" "$found" || { echo "missing from $p: $pattern" >&2; ok=0; }
    done
    while read -r f; do
        local matched=0
        for pattern in "${patterns[@]}"; do
            # shellcheck disable=SC2053 # the pattern is a glob on purpose
            [[ $f == $pattern ]] && { matched=1; break; }
        done
        [ "$matched" = 1 ] || { echo "not expected in $p: $f" >&2; ok=0; }
    done <"$found"
    [ "$ok" = 1 ] || fail "the files of $p are not as expected"
}

elf_files_below() {
    find "$1" -type f -print0 | while IFS= read -r -d '' f; do
        [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && echo "$f"
    done
}

desktop_key() { # file key
    sed -n "s/^$2=//p" "$1"
}

# What the installed files say, for a whole install under prefix p.
check_contents() {
    local p=$1
    local lib=$p/$LIBDIR

    cmp "$source/bridge/include/pyxalink/pyxalink.h" "$p/$INCLUDEDIR/pyxalink/pyxalink.h"
    cmp "$build/packaging/60-pyxalink.rules" "$p/lib/udev/rules.d/60-pyxalink.rules"
    cmp "$source/resources/pictures/clockbench.svg" \
        "$p/$DATADIR/icons/hicolor/scalable/apps/clockbench.svg"
    zcat "$p/$DATADIR/doc/clockbench/README.gz" | cmp "$source/packaging/README.user" -
    # The menu icon beside the SVG: a PNG of 48x48 pixels.
    python3 - "$p/$DATADIR/icons/hicolor/48x48/apps/clockbench.png" <<'EOF' || fail "the 48x48 icon"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG"
assert struct.unpack(">II", data[16:24]) == (48, 48), struct.unpack(">II", data[16:24])
EOF
    local page
    for page in "$source"/packaging/man/*.[1-8]; do
        [ -e "$page" ] || continue
        zcat "$p/$MANDIR/man${page##*.}/${page##*/}.gz" | cmp "$page" -
    done

    # The linker's name (-dev) and the loader's name (the library's package) both lead to the one
    # file, named after the SONAME's major, whose SONAME is the loader's name.
    [ -L "$lib/libpyxalink.so" ] && [ -L "$lib/libpyxalink.so.1" ] && [ ! -L "$lib/libpyxalink.so.$LIBVERSION" ] ||
        fail "libpyxalink.so and libpyxalink.so.1 are not links to libpyxalink.so.$LIBVERSION"
    [[ $LIBVERSION == 1.* ]] || fail "the library's file version $LIBVERSION does not start with its SONAME's major"
    [ "$(readlink -f "$lib/libpyxalink.so")" = "$(readlink -f "$lib/libpyxalink.so.$LIBVERSION")" ] &&
        [ "$(readlink -f "$lib/libpyxalink.so.1")" = "$(readlink -f "$lib/libpyxalink.so.$LIBVERSION")" ] ||
        fail "the library links do not lead to libpyxalink.so.$LIBVERSION"
    readelf -d "$lib/libpyxalink.so.$LIBVERSION" | grep 'SONAME.*\[libpyxalink\.so\.1\]' >/dev/null ||
        fail "the library's SONAME is not libpyxalink.so.1"

    # No run path in what is installed: the loader finds the library in its own folders (the
    # build tree's programs keep theirs).
    local f
    while read -r f; do
        ! readelf -d "$f" | grep -E '\((RUNPATH|RPATH)\)' >/dev/null ||
            fail "$f has a run path: $(readelf -d "$f" | grep -E 'RUNPATH|RPATH')"
    done < <(elf_files_below "$p")

    local pc
    pc=(env PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config)
    "${pc[@]}" --validate pyxalink || fail "pyxalink.pc does not validate"
    [ "$("${pc[@]}" --modversion pyxalink)" = "$VERSION" ] || fail "pyxalink.pc has the wrong version"
    [ "$("${pc[@]}" --variable=libdir pyxalink)" = "$lib" ] &&
        [ "$("${pc[@]}" --variable=includedir pyxalink)" = "$p/$INCLUDEDIR" ] ||
        fail "pyxalink.pc does not name the installed folders under $p"

    local desktop=$p/$DATADIR/applications/org.clockbench.Clockbench.desktop
    [ "$(desktop_key "$desktop" Exec)" = "clockbench %f" ] &&
        [ "$(desktop_key "$desktop" Icon)" = clockbench ] &&
        [ "$(desktop_key "$desktop" Categories)" = "Development;Electronics;" ] &&
        [ -e "$p/$DATADIR/metainfo/$(basename "$desktop" .desktop).metainfo.xml" ] ||
        fail "the desktop entry's Exec, Icon or Categories are wrong, or it is not named after the AppStream id"

    # The service starts the installed board, with its EEPROM in the one folder it may write.
    local unit=$p/lib/systemd/user/clockbench-sim.service
    local start
    start="$p/$BINDIR/clockbench-sim --no-console --eeprom %h/.local/state/clockbench/eeprom.bin"
    [ "$(sed -n 's/^ExecStart=//p' "$unit")" = "$start" ] || fail "the user service does not run $start"
    grep -qx 'ReadWritePaths=%h/.local/state/clockbench' "$unit" ||
        fail "the user service cannot write its EEPROM folder"
}

wait_for() { # seconds description command...
    local tries=$(($1 * 10)) what=$2
    shift 2
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "timed out waiting for $what"
        sleep 0.1
    done
}

sim_log_after() { # line pattern: a line after the first `line` lines of the board's trace
    tail -n +$(($1 + 1)) "$work/sim.log" | grep "$2" >/dev/null
}

# A board of our own with the address straps at 2, so that the chip answers at 0xD2 only.
start_board() { # clockbench-sim to run
    export PYXALINK_DEVICE_DIR=$work/devices
    mkdir -p "$PYXALINK_DEVICE_DIR"
    chmod 700 "$PYXALINK_DEVICE_DIR"
    "$1" --no-console --no-eeprom-file --straps 2 --trace >"$work/sim.log" 2>&1 &
    board_pid=$!
    pids+=("$board_pid")
    wait_for 10 "clockbench-sim's socket" test -S "$PYXALINK_DEVICE_DIR/board.sock"
}

# The board as the user unit starts it (its ExecStart, %h a home of the test's), in a sandbox
# like the unit's where no user manager can run: the whole file system read-only but the unit's
# two writable folders (its runtime folder and ReadWritePaths), no network. Root only.
start_board_as_unit() { # unit file
    local unit=$1 home=$work/home runtime=$work/runtime
    local -a command writable
    read -ra command <<<"$(sed -n 's/^ExecStart=//p' "$unit" | sed "s|%h|$home|g")"
    read -ra writable <<<"$(sed -n 's/^ReadWritePaths=//p' "$unit" | sed "s|%h|$home|g")"
    local folder
    folder=$(sed -n 's/^RuntimeDirectory=//p' "$unit")
    [ -n "$folder" ] && [ ${#writable[@]} -gt 0 ] || fail "the unit names no runtime folder or writable path"
    mkdir -p "$runtime/$folder" "${writable[@]}"
    chmod 700 "$runtime/$folder" "${writable[@]}"
    writable+=("$runtime/$folder")
    export PYXALINK_DEVICE_DIR=$runtime/$folder
    # What a user adds with `systemctl --user edit`: straps and a trace for the checks.
    command+=(--straps 2 --trace)
    unshare --mount --net bash -c '
        set -e
        n=$1; shift
        writable=("${@:1:$n}"); shift "$n"
        mount --make-rprivate /
        for d in "${writable[@]}"; do mount --bind "$d" "$d"; done
        awk "{ print \$5 }" /proc/self/mountinfo | sort -u | while read -r m; do
            case $m in /proc* | /sys* | /dev*) continue ;; esac
            for d in "${writable[@]}"; do [ "$m" = "$d" ] && continue 2; done
            mount -o remount,bind,ro "$m" 2>/dev/null || true
        done
        ! touch /etc/clockbench-sandbox-probe 2>/dev/null || { echo "sandbox: / is writable" >&2; exit 1; }
        exec "$@"
    ' sandbox "${#writable[@]}" "${writable[@]}" "${command[@]}" >"$work/sim.log" 2>&1 &
    board_pid=$!
    pids+=("$board_pid")
    wait_for 10 "clockbench-sim's socket in the sandbox" test -S "$PYXALINK_DEVICE_DIR/board.sock"
}

stop_board() {
    kill "$board_pid"
    wait "$board_pid" 2>/dev/null || true
    pids=()
}

# A third-party program built against the library installed under p, through pkg-config and
# through find_package(Pyxalink), run on the board. find_paths: pkg-config, CMake and the loader
# must be told where p is (not for /usr).
check_consumers() { # prefix find_paths
    local p=$1 find_paths=$2
    local pc_env=() cmake_args=() run_env=()
    if [ "$find_paths" = 1 ]; then
        pc_env=(PKG_CONFIG_PATH="$p/$LIBDIR/pkgconfig")
        cmake_args=(-DCMAKE_PREFIX_PATH="$p")
        run_env=(LD_LIBRARY_PATH="$p/$LIBDIR")
    fi

    local flags
    flags=$(env "${pc_env[@]}" pkg-config --cflags --libs pyxalink)
    # shellcheck disable=SC2086 # flags are words
    "${CC:-cc}" -std=c99 -Wall -Wextra -Wpedantic -Werror \
        "$source/tests/packaging/consumer/consumer.c" $flags -o "$work/consumer-pc" ||
        fail "the consumer does not build through pkg-config ($flags)"

    rm -rf "$work/consumer-cmake"
    cmake -S "$source/tests/packaging/consumer" -B "$work/consumer-cmake" -G Ninja \
        -DCMAKE_C_FLAGS="-Wall -Wextra -Wpedantic -Werror" "${cmake_args[@]}" >"$work/cmake.log" 2>&1 &&
        cmake --build "$work/consumer-cmake" >>"$work/cmake.log" 2>&1 || {
        cat "$work/cmake.log" >&2
        fail "the consumer does not build through find_package(Pyxalink)"
    }
    local found
    found=$(sed -n 's/^Pyxalink_DIR:PATH=//p' "$work/consumer-cmake/CMakeCache.txt")
    [ "$found" = "$p/$LIBDIR/cmake/Pyxalink" ] || fail "find_package(Pyxalink) found $found"

    local consumer out
    for consumer in consumer-pc consumer-cmake/consumer; do
        out=$(env "${run_env[@]}" "$work/$consumer") || fail "$consumer did not work on the board"
        echo "$out"
        grep -q '^consumer: chip at 0xD2, R3' <<<"$out" || fail "$consumer did not find the chip at 0xD2"
    done
}

# The program started by the desktop entry's command, found on PATH as a desktop does, with no
# display at hand: start-up reads the straps on port 3, the refresh tick then the chip at 0xD2.
check_program() { # prefix find_paths
    local p=$1 find_paths=$2 run_env=()
    [ "$find_paths" = 1 ] && run_env=(LD_LIBRARY_PATH="$p/$LIBDIR")
    local desktop=$p/$DATADIR/applications/org.clockbench.Clockbench.desktop
    local before command
    before=$(wc -l <"$work/sim.log")
    read -ra command <<<"$(desktop_key "$desktop" Exec | sed 's/ *%[fFuU]//')"
    env "${run_env[@]}" PATH="$p/$BINDIR:$PATH" QT_QPA_PLATFORM=offscreen "${command[@]}" >"$work/app.log" 2>&1 &
    local app=$!
    pids+=("$app")
    wait_for 15 "clockbench to read port 3" sim_log_after "$before" '^96 value=0000 index=0003 '
    wait_for 15 "clockbench to read the chip at 0xD2" sim_log_after "$before" '^92 value=D2.. index=0080 '
    kill -0 "$app" 2>/dev/null || {
        cat "$work/app.log" >&2
        fail "clockbench ended by itself"
    }
    kill "$app"
    wait "$app" 2>/dev/null || true
    echo "clockbench ran on the board"
}

# Every manual page of an install renders without a warning, as lintian runs man.
check_man_pages() { # folder
    local page out n=0
    while read -r page; do
        out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
            fail "man could not render $page: $out"
        [ -z "$out" ] || fail "man warns about $page: $out"
        n=$((n + 1))
    done < <(find "$1" -path '*/man/man*' -type f)
    [ "$n" -gt 0 ] || fail "no manual page installed"
    echo "$n manual pages render without warnings"
}

# The installed tree of every package, each component into a prefix of its own.
install_components() { # folder
    local package
    for package in $(packages); do
        cmake --install "$build" --component "$package" --prefix "$1/$package" >"$work/install.log"
    done
}

case $mode in
layout)
    install_components "$work/split"
    for package in $(packages); do
        files_below "$work/split/$package" >"$work/found"
        check_package_files "$package" "$work/found" ""
    done
    [ -n "$(packages)" ] && ! packages | grep -vxE 'libpyxalink1|libpyxalink-udev|libpyxalink-dev|clockbench|clockbench-cli|clockbench-sim|python3-clockbench' >/dev/null ||
        fail "unexpected package list: $(packages | tr '\n' ' ')"
    cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
    check_contents "$work/prefix"
    ;;
board)
    cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
    start_board "$work/prefix/$BINDIR/clockbench-sim"
    check_consumers "$work/prefix" 1
    [ "$HAS_PROGRAM" = 1 ] && check_program "$work/prefix" 1
    stop_board
    ;;
metadata)
    need appstreamcli desktop-file-validate man systemd-analyze
    cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
    found=0
    for xml in "$work/prefix/$DATADIR"/metainfo/*.metainfo.xml; do
        appstreamcli validate --no-net --explain "$xml" || fail "appstreamcli rejects $xml"
        # Software centres offer the program for the bridge: the udev rule's USB ID, the build's
        # setting; for the shared test pair, whose devices are not all ours, nothing.
        rule=$work/prefix/lib/udev/rules.d/60-pyxalink.rules
        vendor=$(sed -n 's/.*ATTR{idVendor}=="\([0-9a-fA-F]*\)".*/\1/p' "$rule")
        product=$(sed -n 's/.*ATTR{idProduct}=="\([0-9a-fA-F]*\)".*/\1/p' "$rule")
        [ "$vendor:$product" = "$USB_ID" ] || fail "the udev rule matches $vendor:$product, not $USB_ID"
        grep -E 'TAG\+="uaccess"' "$rule" >/dev/null && grep -E 'GROUP="plugdev", MODE="0660"' "$rule" >/dev/null ||
            fail "the udev rule gives neither the seat (uaccess) nor the group plugdev access"
        id="v${vendor^^}p${product^^}"
        if [ "$USB_ID" = 1209:0001 ]; then
            ! grep '<modalias>' "$xml" >/dev/null || fail "$xml claims the shared test ID's devices by a modalias"
            grep 'ATTR{product}=="Pyxa\*"' "$rule" >/dev/null || fail "the rule for the shared test ID does not ask for the bridge's product"
        else
            grep -q "<modalias>usb:${id}d\*</modalias>" "$xml" || fail "$xml does not provide the modalias usb:${id}d*"
        fi
        # Its screenshots are ours (packaging/screenshots/take.sh takes them anew).
        python3 "$source/tests/packaging/screenshots_check.py" "$xml" "$source/packaging/screenshots" ||
            fail "the screenshots of $xml"
        found=1
    done
    [ "$found" = 1 ] || fail "no AppStream data installed"
    desktop-file-validate "$work/prefix/$DATADIR/applications/org.clockbench.Clockbench.desktop" ||
        fail "the desktop entry does not validate"
    # The entry's name up to 0.4.0, which pinned launchers name: it starts the program as the
    # entry does, shown in no menu, and the software centre knows the old id.
    old_entry=$work/prefix/$DATADIR/applications/clockbench.desktop
    desktop-file-validate "$old_entry" || fail "clockbench.desktop does not validate"
    new_entry=$work/prefix/$DATADIR/applications/org.clockbench.Clockbench.desktop
    for key in Exec Icon; do
        [ "$(desktop_key "$old_entry" $key)" = "$(desktop_key "$new_entry" $key)" ] ||
            fail "clockbench.desktop's $key is not the entry's"
    done
    [ "$(desktop_key "$old_entry" NoDisplay)" = true ] || fail "clockbench.desktop shows in the menu beside the entry"
    grep '<id>clockbench.desktop</id>' "$work/prefix/$DATADIR"/metainfo/org.clockbench.Clockbench.metainfo.xml >/dev/null ||
        fail "the AppStream data does not provide the old id clockbench.desktop"
    # Our file types open with the program: each MIME type we install is in the entry's MimeType.
    for mime in "$work/prefix/$DATADIR"/mime/packages/*.xml; do
        [ -e "$mime" ] || continue
        for type in $(python3 -c 'import sys, xml.etree.ElementTree as ET
for t in ET.parse(sys.argv[1]).getroot(): print(t.get("type"))' "$mime"); do
            desktop_key "$work/prefix/$DATADIR/applications/org.clockbench.Clockbench.desktop" MimeType | tr ';' '\n' |
                grep -xF "$type" >/dev/null || fail "the desktop entry does not open $type ($mime)"
        done
    done
    check_man_pages "$work/prefix"

    # The user unit: systemd's own reading of it, and the sandbox it gets. systemd --user cannot
    # run the unit here (no user manager in a test), so this is as far as a test goes.
    # (Its manual page is looked up on the installed system, in the deb check.)
    unit=$work/prefix/lib/systemd/user/clockbench-sim.service
    mkdir -m 700 "$work/runtime"
    out=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --man=no --user "$unit" 2>&1) ||
        fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify warns: $out"
    # A unit without sandboxing rates 9.6 UNSAFE; what a user unit can drop it drops (the
    # capability items remain: a user manager's services hold none to begin with).
    verdict=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze security --offline=yes --user --no-pager "$unit" 2>/dev/null |
        sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]* [A-Z]*\).*/\1/p')
    echo "systemd-analyze security: $verdict"
    [[ $verdict =~ ^[0-9.]+\ (OK|SAFE)$ ]] || fail "the user unit's exposure is '$verdict', not OK"
    ;;
licence)
    need reuse git
    git -C "$source" rev-parse --show-toplevel >/dev/null 2>&1 || {
        echo "skipped: $source is not a git checkout"
        exit $skip
    }
    (cd "$source" && reuse lint) >"$work/reuse.log" 2>&1 || {
        cat "$work/reuse.log" >&2
        fail "reuse lint"
    }
    tail -n 1 "$work/reuse.log"
    "$source/scripts/spdx-headers.sh" --check || fail "files without the SPDX line"
    ;;
version)
    # debian/ follows the project, never the other way round: the newest entry's upstream part
    # (without epoch and revision; a repack's +suffix or a ~ before the release allowed) is the
    # project's version. The upstream tarball alone has no debian/.
    need dpkg-parsechangelog
    [ -e "$source/debian/changelog" ] || {
        echo "skipped: no debian/changelog (the upstream tarball)"
        exit $skip
    }
    debversion=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
    upstream=${debversion#*:}
    upstream=${upstream%-*}
    [ "$upstream" = "$VERSION" ] || [[ $upstream == "$VERSION"[+~]* ]] ||
        fail "debian/changelog's newest entry is $debversion, whose upstream version is not the project's $VERSION"
    echo "debian/changelog's $debversion is of the project's $VERSION"
    ;;
debs)
    need_debs
    need dpkg-deb dpkg-parsechangelog
    CONFIG=none # the packages' build type: debhelper's
    arch=$(dpkg --print-architecture)
    # Every package, and the debug symbols of each one with compiled code.
    (cd "$debs" && ls -- *.deb) >"$work/found"
    for package in $(packages); do
        case $package in
        libpyxalink-udev) echo "${package}_${DEBVERSION}_all.deb" ;;
        libpyxalink-dev) echo "${package}_${DEBVERSION}_$arch.deb" ;;
        *) echo "${package}_${DEBVERSION}_$arch.deb" "${package}-dbgsym_${DEBVERSION}_$arch.deb" ;;
        esac
    done | tr ' ' '\n' | sort >"$work/expected"
    diff -u "$work/expected" "$work/found" >&2 || fail "dpkg-buildpackage made other packages than expected"
    field() { dpkg-deb -f "$(deb_of "$1")" "$2"; }
    has() { grep -Eq "(^|, )$2( |,|$)" <<<"$1"; }
    for package in $(packages); do
        [ "$(field "$package" Maintainer)" = "Clockbench Developers <developers@clockbench.org>" ] ||
            fail "$package's maintainer is $(field "$package" Maintainer)"
        echo "$package: Depends: $(field "$package" Depends)"
        ! field "$package" Depends | grep -- '-dev\b' >/dev/null || fail "$package depends on a -dev package"
        # The files each package holds, as the install rules put them.
        dpkg-deb --fsys-tarfile "$(deb_of "$package")" | tar -t | sed -n 's|^\./||; /[^/]$/p' | sed 's|^|/|' | sort >"$work/files-$package"
        check_package_files "$package" "$work/files-$package" /usr/
    done
    # The library's packages beside another architecture's; the commands and the rule serve
    # programs of any.
    for pair in libpyxalink1:same libpyxalink-dev:same clockbench-cli:foreign clockbench-sim:foreign \
        libpyxalink-udev:foreign; do
        [ "$(field "${pair%:*}" Multi-Arch)" = "${pair#*:}" ] || fail "${pair%:*} is not Multi-Arch: ${pair#*:}"
    done
    # Every version of the library brings the rule, which no package named after a SONAME holds.
    has "$(field libpyxalink1 Depends)" libpyxalink-udev || fail "libpyxalink1 does not depend on libpyxalink-udev"
    # The library by its symbols file, the development files on exactly their library.
    has "$(field clockbench Depends)" "libpyxalink1 \(>= $VERSION\)" || fail "clockbench does not depend on libpyxalink1 (>= $VERSION)"
    has "$(field libpyxalink-dev Depends)" "libpyxalink1 \(= $DEBVERSION\)" || fail "libpyxalink-dev does not depend on libpyxalink1 (= $DEBVERSION)"
    for need in libqt6widgets6 libqt6svg6 qt6-qpa-plugins fonts-liberation fonts-dejavu-core libc6; do
        has "$(field clockbench Depends)" "$need" || fail "clockbench does not depend on $need"
    done
    # clockbench-cli was in 0.4.0's clockbench: an upgrade brings it along.
    for want in clockbench-cli clockbench-sim qt6-wayland; do
        has "$(field clockbench Recommends)" "$want" || fail "clockbench does not recommend $want"
    done
    # The command line, the board and the module are Qt-free.
    for package in clockbench-cli clockbench-sim python3-clockbench libpyxalink1; do
        ! field "$package" Depends | grep -i 'qt' >/dev/null || fail "$package depends on Qt: $(field "$package" Depends)"
    done
    has "$(field libpyxalink1 Depends)" libusb-1.0-0 || fail "libpyxalink1 does not depend on libusb-1.0-0"
    ! has "$(field clockbench-sim Depends)" libpyxalink1 || fail "clockbench-sim depends on the library it does not use"
    has "$(field python3-clockbench Suggests)" python3-pytest || fail "python3-clockbench does not suggest python3-pytest"
    # What the all-in-one package of 0.3.0 held lies in these, 0.4.0's program package held the
    # udev rule and the command line, and 0.5.0-1's library the rule: an upgrade replaces them.
    for pair in "libpyxalink-dev clockbench 0\.4\.0" "clockbench-sim clockbench 0\.4\.0" \
        "libpyxalink1 clockbench 0\.4\.0" "clockbench-cli clockbench 0\.5\.0~" \
        "libpyxalink-udev clockbench 0\.5\.0~" "libpyxalink-udev libpyxalink1 0\.5\.0-2~"; do
        read -r package old before <<<"$pair"
        for relation in Breaks Replaces; do
            has "$(field "$package" "$relation")" "$old \(<< $before\)" ||
                fail "$package: no $relation: $old (<< $before)"
        done
    done
    dpkg-deb --ctrl-tarfile "$(deb_of libpyxalink1)" | tar -t | grep -x './symbols' >/dev/null ||
        fail "libpyxalink1 ships no symbols file"
    # Each package's copyright file and changelog, as policy wants them.
    for package in $(packages); do
        dpkg-deb --fsys-tarfile "$(deb_of "$package")" | tar -xO "./usr/$DATADIR/doc/$package/copyright" |
            cmp "$source/debian/copyright" - || fail "$package's copyright file"
        dpkg-deb --fsys-tarfile "$(deb_of "$package")" | tar -xO "./usr/$DATADIR/doc/$package/changelog.Debian.gz" | zcat |
            cmp "$source/debian/changelog" - || fail "$package's changelog"
        dpkg-deb --fsys-tarfile "$(deb_of "$package")" | tar -xO "./usr/$DATADIR/doc/$package/changelog.gz" | zcat |
            cmp "$source/NEWS" - || fail "$package's upstream changelog"
    done
    # One interpreter's extension: the Depends name that python3 and no other.
    if [ -n "${PYTHON_MODULE:-}" ]; then
        py=$(sed -n 's/.*\.cpython-3\([0-9]*\)-.*/\1/p' <<<"$PYTHON_MODULE")
        [ -n "$py" ] || fail "the Python module $PYTHON_MODULE names no interpreter"
        for need in "python3 \(>= 3\.$py~\)" "python3 \(<< 3\.$((py + 1))\)"; do
            has "$(field python3-clockbench Depends)" "$need" ||
                fail "python3-clockbench's Depends do not say $need: $(field python3-clockbench Depends)"
        done
    fi
    # The Python module's debug symbols are in its -dbgsym, by the module's build ID.
    if [ -n "${PYTHON_MODULE:-}" ]; then
        dpkg-deb -x "$(deb_of python3-clockbench)" "$work/py"
        id=$(readelf -n "$work/py/usr/lib/python3/dist-packages/clockbench/$PYTHON_MODULE" | sed -n 's/.*Build ID: //p')
        [ -n "$id" ] || fail "the Python module has no build ID"
        dpkg-deb -c "$debs/python3-clockbench-dbgsym_${DEBVERSION}_$arch.deb" | grep "/${id:0:2}/${id:2}.debug\$" >/dev/null ||
            fail "python3-clockbench-dbgsym has no debug file for the module (build ID $id)"
    fi
    ;;
lintian)
    need_debs
    need lintian
    changes=("$debs"/*.changes)
    dsc=("$debs"/*.dsc)
    [ -e "${changes[0]}" ] && [ -e "${dsc[0]}" ] || fail "no .changes or .dsc in $debs"
    lintian --display-info --pedantic --tag-display-limit 0 "${changes[@]}" "${dsc[@]}" >"$work/lintian.log" 2>&1 || true
    grep -v '^running with root privileges' "$work/lintian.log" || true
    # Nothing at all but overrides (O:), each with its reason beside it in debian/. Until the ITP
    # is filed, the changelog closes the placeholder #NNNNNN, which lintian is right to flag in
    # every package: that warning must stay until the number is put in, so it is not overridden.
    placeholder='^W: [a-z0-9.+-]+: wrong-bug-number-in-closes #NNNNNN \[usr/share/doc/[a-z0-9.+-]+/changelog\.Debian\.gz:[0-9]+\]$'
    ! grep -E '^[EWIPX]: ' "$work/lintian.log" | grep -Ev "$placeholder" >/dev/null ||
        fail "lintian reports tags that are not overridden"
    if grep -E "$placeholder" "$work/lintian.log" >/dev/null; then
        echo "note: debian/changelog closes the ITP placeholder #NNNNNN: put in the ITP's number before the upload"
    fi
    echo "lintian --pedantic: no tag but the overridden on ${changes[*]##*/} ${dsc[*]##*/}"
    ;;
hardening)
    need_debs
    need hardening-check dpkg-buildflags dpkg-deb
    for deb in "$debs"/*.deb; do
        [[ $deb == *-dbgsym_* ]] && continue
        dpkg-deb -x "$deb" "$work/root"
    done
    n=0
    while read -r f; do
        # Not control-flow protection: Debian 12's start-up files carry no CET marking, so no
        # program linked there gets it, and dpkg-buildflags does not ask for it.
        hardening-check --nocfprotection "$f" >"$work/hc.log" 2>&1 || {
            # "Only unprotected functions" is hardening-check's word for a file whose calls to
            # fortifiable functions were all proven safe at compile time: nothing is left for
            # _FORTIFY_SOURCE to check (lintian: hardening-no-fortify-functions). That the flag was
            # given is checked on the compile commands below; every other finding fails.
            if grep -Ev ': yes|unknown|\(ignored\)|^[^[:space:]]|^[[:space:]]+unprotected:' "$work/hc.log" |
                grep -v 'Fortify Source functions: no, only unprotected functions found!' >/dev/null; then
                cat "$work/hc.log" >&2
                fail "hardening-check: ${f#"$work/root"}"
            fi
        }
        n=$((n + 1))
        ! readelf -d "$f" | grep -E '\((RUNPATH|RPATH)\)' >/dev/null || fail "${f#"$work/root"} has a run path"
    done < <(elf_files_below "$work/root")
    [ "$n" -ge 3 ] || fail "only $n ELF files in the packages"
    echo "hardening-check: $n ELF files"

    # blhc on the log of the build that made them: every compile and link line with the flags.
    need blhc
    logs=("$debs"/*.build)
    [ -e "${logs[0]}" ] || fail "no build log (.build) in $debs"
    blhc --all "${logs[@]}" >"$work/blhc.log" 2>&1 || {
        cat "$work/blhc.log" >&2
        fail "blhc --all finds build lines without the distribution's flags"
    }
    echo "blhc --all: nothing on ${logs[*]##*/}"

    # Every compile command of this build carries the distribution's hardening flags (its
    # optimisation and debug flags belong to the build type).
    [ "$CONFIG" != debug ] || {
        echo "skipped: a Debug build is not hardened"
        exit $skip
    }
    mapfile -t wanted < <(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS;
        DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
    read -ra wanted <<<"${wanted[*]}"
    python3 - "$build/compile_commands.json" "${wanted[@]}" <<'EOF'
import json, re, sys
entries = json.load(open(sys.argv[1]))
wanted = [f for f in sys.argv[2:] if not re.match(r"-(O|g|f(file|debug|macro)-prefix-map=)", f)]
# The start-up benchmark's yardstick is built as a plain Qt program on purpose; it ships nowhere.
entries = [e for e in entries if "minimal_dialog" not in e["file"]]
bad = [e["file"] for e in entries
       if any(f not in (e.get("command") or " ".join(e.get("arguments", []))).split() for f in wanted)]
if bad:
    sys.exit("compiled without %s: %s" % (" ".join(wanted), ", ".join(bad[:10])))
print("%d compile commands carry %s" % (len(entries), " ".join(wanted)))
EOF
    ;;
deb)
    # Here: a throwaway root with the packages, this script and what it reads; the checks run
    # inside it (deb-inside below), then autopkgtest there. mmdebstrap's root mode needs root
    # (its unshare mode needs user namespaces, which a CI container often lacks).
    need_debs
    need mmdebstrap
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: making the throwaway root needs root"
        exit $skip
    fi
    # The machine's own apt sources: the archive it installs from, wherever that is.
    sources=
    for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list; do
        [ -s "$f" ] && sources=$f && break
    done
    [ -n "$sources" ] || fail "no apt sources on this machine"
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    inside=$work/in
    mkdir -p "$inside/build/boardsim" "$inside/build/packaging" "$inside/debs" "$inside/source"
    tar -C "$source" --exclude=./build --exclude=./.git --exclude='./obj-*' -cf - . | tar -xf - -C "$inside/source"
    cp "$build/boardsim/clockbench-sim" "$inside/build/boardsim/"
    cp "$build/packaging/packages.txt" "$inside/build/packaging/"
    for package in $(packages); do
        cp "$(deb_of "$package")" "$inside/debs/"
    done
    if [ -n "$old_debs" ]; then
        mkdir "$inside/old"
        for release in "$old_debs"/*/; do
            mkdir "$inside/old/$(basename "$release")"
            cp "$release"*.deb "$inside/old/$(basename "$release")/"
        done
    else
        echo "note: no packages of past releases given (CLOCKBENCH_OLD_DEBS): the upgrades are not tried"
    fi
    layout=(VERSION="$VERSION" LIBVERSION="$LIBVERSION" CONFIG=none BINDIR="$BINDIR" LIBDIR="$LIBDIR"
        INCLUDEDIR="$INCLUDEDIR" DATADIR="$DATADIR" MANDIR="$MANDIR" HAS_PROGRAM="$HAS_PROGRAM"
        HAS_CLI="$HAS_CLI" PYTHON_MODULE="${PYTHON_MODULE:-}" USB_ID="$USB_ID" DEBVERSION="$DEBVERSION")
    # The checks run in a mount namespace of their own where the root is a mount point, as the
    # user unit's sandbox needs (start_board_as_unit); nothing of it reaches this machine's mounts.
    # The machine's downloaded packages are linked in as apt's cache (where the folders share a
    # file system), so that the root is made without fetching again what is here already.
    mmdebstrap --variant=apt --mode=root --quiet \
        --include=mount,binutils,gcc,libc6-dev,pkg-config,cmake,ninja-build,autopkgtest,apt-utils \
        --setup-hook='mkdir -p "$1/var/cache/apt/archives"; cp -al /var/cache/apt/archives/*.deb "$1/var/cache/apt/archives/" 2>/dev/null || true' \
        --customize-hook="cp -a '$inside' \"\$1/cbtest\"" \
        --customize-hook="unshare --mount --propagation private sh -c 'mount --rbind \"\$0\" \"\$0\" && exec \"\$@\"' \
            \"\$1\" chroot \"\$1\" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
            CLOCKBENCH_DEBS=/cbtest/debs ${layout[*]} \
            bash /cbtest/source/tests/packaging/package_test.sh deb-inside /cbtest/build /cbtest/source" \
        --customize-hook='chroot "$1" sh -c "cd /cbtest/source && autopkgtest --output-dir /cbtest/autopkgtest /cbtest/debs/*.deb . -- null"' \
        "$codename" /dev/null "$sources" || fail "the packages failed in the throwaway root (above)"
    ;;
deb-inside)
    # Inside the throwaway root only: the root's own apt-get and dpkg are used freely.
    [ -e /cbtest/debs ] || fail "deb-inside runs only in the throwaway root"
    apt_get() {
        DEBIAN_FRONTEND=noninteractive apt-get "$@" -y -qq >"$work/apt.log" 2>&1 || {
            cat "$work/apt.log" >&2
            fail "apt-get $*"
        }
    }
    # One way a user installs: the packages named (apt-get brings what they need from the
    # archive), what they are for, then remove, purge, and nothing of them left.
    scenario() { # name package... -- check
        local name=$1
        shift
        local -a wanted=()
        while [ "$1" != -- ]; do
            wanted+=("$1")
            shift
        done
        local check=$2
        echo "== $name: ${wanted[*]}"
        local -a files=()
        for package in "${wanted[@]}"; do
            files+=("$(deb_of "$package")")
        done
        # Folders the packages would create, to see them gone afterwards.
        local -a new_dirs=()
        local d
        while read -r d; do
            [ -e "$d" ] || new_dirs+=("$d")
        done < <(for f in "${files[@]}"; do dpkg-deb -c "$f"; done | awk '$1 ~ /^d/ { sub(/^\./, "", $6); print $6 }' | sed 's|/$||' | sort -u)

        installed_packages=("${wanted[@]}")
        apt_get install "${files[@]}"
        for package in "${wanted[@]}"; do
            # Files and links to files: /lib is a link to a folder in a merged /usr.
            dpkg -L "$package" | while read -r f; do
                if [ -f "$f" ] || { [ -L "$f" ] && [ ! -d "$f" ]; }; then echo "$f"; fi
            done | sort >"$work/found-$package"
            check_package_files "$package" "$work/found-$package" /usr/
        done
        if [[ " ${wanted[*]} " == *" libpyxalink1 "* ]]; then
            ldconfig -p | grep 'libpyxalink\.so\.1 ' >/dev/null || fail "ldconfig does not know libpyxalink.so.1"
        fi
        "$check"

        apt_get remove "${wanted[@]}"
        # Removed, a package without configuration files is gone for apt; dpkg purges what is left.
        dpkg --purge "${wanted[@]}" >"$work/purge.log" 2>&1 || {
            cat "$work/purge.log" >&2
            fail "dpkg --purge ${wanted[*]}"
        }
        # And what apt brought along for them, so that the next way starts from the bare root.
        apt_get autoremove --purge
        installed_packages=()
        for package in "${wanted[@]}"; do
            status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || echo "unknown ok not-installed")
            [ "$status" = "unknown ok not-installed" ] || [ "$status" = "deinstall ok not-installed" ] ||
                fail "$package is '$status' after the purge"
            while read -r f; do
                [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is left after the purge"
            done <"$work/found-$package"
        done
        # A folder that a package apt brought along owns (/usr/share/mime) may stay.
        for d in "${new_dirs[@]}"; do
            [ ! -e "$d" ] || dpkg-query -S "$d" >/dev/null 2>&1 || fail "the folder $d is left after the purge"
        done
        ! ldconfig -p | grep 'libpyxalink' >/dev/null || fail "ldconfig still lists libpyxalink after the purge"
        echo "== $name: installed, used, removed and purged"
    }

    # The program alone, on a board of the build's.
    program_only() {
        check_contents_of_program
        start_board "$build/boardsim/clockbench-sim"
        check_program /usr 0
        stop_board
    }
    check_contents_of_program() {
        # Found by the loader through its cache: no run path, no LD_LIBRARY_PATH.
        local loaded
        loaded=$(env -u LD_LIBRARY_PATH ldd /usr/bin/clockbench | awk '$1 == "libpyxalink.so.1" { print $3 }')
        [ "$(readlink -f "$loaded")" = "$(readlink -f "/usr/$LIBDIR/libpyxalink.so.1")" ] ||
            fail "the installed clockbench loads libpyxalink.so.1 from '$loaded'"
    }
    # The program on the simulated board as installed, started as its user unit does, in a
    # sandbox like the unit's; the user unit as systemd reads it.
    program_and_board() {
        check_contents_of_program
        start_board_as_unit /usr/lib/systemd/user/clockbench-sim.service
        check_program /usr 0
        stop_board
        if command -v systemd-analyze >/dev/null; then
            # Here also the manual page its Documentation= names must be there.
            mkdir -p "$work/runtime"
            chmod 700 "$work/runtime"
            XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user /usr/lib/systemd/user/clockbench-sim.service ||
                fail "systemd-analyze verify rejects the installed user unit"
        fi
    }
    # A program of one's own, built and run against the packages.
    development() {
        start_board "$build/boardsim/clockbench-sim"
        check_consumers /usr 0
        stop_board
    }
    python_module() {
        # Debian's interpreter, which the package is for (not one of a virtual environment), with
        # the version from the package's metadata.
        /usr/bin/python3 -c 'import clockbench, importlib.metadata as m
assert m.version("clockbench") == clockbench.__version__ == "'"$VERSION"'"' ||
            fail "python3 cannot import clockbench or read its version"
        echo "python3 imports clockbench $VERSION"
    }
    # The command line on the board, with no Qt library in the root at all.
    command_line() {
        ! ls /usr/lib/*/libQt6Core.so.* >/dev/null 2>&1 || fail "installing clockbench-cli brought Qt"
        start_board "$build/boardsim/clockbench-sim"
        local out
        out=$(clockbench-cli status) || fail "clockbench-cli status"
        grep -x 'chip address: 0xd2' <<<"$out" >/dev/null || fail "clockbench-cli status says: $out"
        ! grep -E '^(Attempting|DeviceName)' <<<"$out" >/dev/null || fail "the library's open lines are in clockbench-cli's output"
        stop_board
        echo "clockbench-cli read the board's status"
    }

    if [ "$HAS_PROGRAM" = 1 ]; then
        scenario "program" clockbench libpyxalink1 libpyxalink-udev -- program_only
        scenario "program and simulated board" clockbench libpyxalink1 libpyxalink-udev clockbench-sim -- program_and_board
    fi
    [ "$HAS_CLI" = 1 ] && scenario "command line" clockbench-cli libpyxalink1 libpyxalink-udev -- command_line
    scenario "development" libpyxalink-dev libpyxalink1 libpyxalink-udev -- development
    if packages | grep -x python3-clockbench >/dev/null; then
        scenario "Python" python3-clockbench libpyxalink1 libpyxalink-udev -- python_module
    fi

    # Upgrades from the packages of past releases, one folder each in /cbtest/old: 0.4.0, whose
    # clockbench held the udev rule (below /usr/lib) and the command line, and 0.5.0-1, whose
    # libpyxalink1 held the rule below /lib, one file with /usr/lib/... on a merged /usr.
    [ -d /cbtest/old ] || { echo "ok: deb-inside (no upgrades tried)"; exit 0; }
    rule=/usr/lib/udev/rules.d/60-pyxalink.rules
    install_old() {
        local -a files=()
        for package in "${old_packages[@]}"; do
            files+=("$(deb_of "$package" "/cbtest/old/$old_version" "$old_version")")
        done
        apt_get install "${files[@]}"
        [ -e "$rule" ] || fail "$old_version installed no udev rule"
    }
    upgraded() { # how
        local package status owner how="$old_version: $1"
        dpkg --audit >"$work/audit.log" 2>&1
        [ ! -s "$work/audit.log" ] || { cat "$work/audit.log" >&2; fail "$how: dpkg --audit finds packages half-done"; }
        for package in $(printf '%s\n' "${old_packages[@]}" clockbench-cli libpyxalink-udev | sort -u); do
            status=$(dpkg-query -W -f='${Status} ${Version}' "$package" 2>/dev/null || true)
            [ "$status" = "install ok installed $DEBVERSION" ] || fail "$how: $package is '$status'"
        done
        [ -f "$rule" ] || fail "$how: the udev rule $rule is gone"
        dpkg-deb --fsys-tarfile "$(deb_of libpyxalink-udev)" | tar -xO ".$rule" | cmp - "$rule" ||
            fail "$how: $rule is not the rule of libpyxalink-udev"
        owner=$(dpkg-query -S "$rule" 2>/dev/null)
        [ "$owner" = "libpyxalink-udev: $rule" ] || fail "$how: dpkg says '$owner' owns $rule"
        ! dpkg-divert --list | grep pyxalink >/dev/null || fail "$how: a diversion is left: $(dpkg-divert --list | grep pyxalink)"
        [ -x /usr/bin/clockbench-cli ] || fail "$how: /usr/bin/clockbench-cli is gone"
        start_board "$build/boardsim/clockbench-sim"
        clockbench-cli status | grep -x 'chip address: 0xd2' >/dev/null || fail "$how: clockbench-cli status"
        stop_board
        echo "== $how: every package at $DEBVERSION, the udev rule libpyxalink-udev's, clockbench-cli there"
    }
    purge_all() {
        local -a purged
        mapfile -t purged < <(printf '%s\n' "${old_packages[@]}" clockbench-cli libpyxalink-udev | sort -u)
        dpkg --purge "${purged[@]}" >"$work/purge.log" 2>&1 || {
            cat "$work/purge.log" >&2
            fail "dpkg --purge after the upgrade from $old_version"
        }
        apt_get autoremove --purge
        [ ! -e "$rule" ] || fail "$rule is left after the purge"
    }
    # By dpkg, one group of packages after the other (ORDER: groups split by " / "), as Breaks
    # and Replaces allow, from the old packages of the same names; a step may leave a package
    # unconfigured that a later one completes.
    upgrade_by_dpkg() { # order
        local group all=$old_packages_all
        old_packages=()
        for package in ${1//\//}; do
            [ -e "$(deb_of "$package" "/cbtest/old/$old_version" "$old_version")" ] && old_packages+=("$package")
        done
        install_old
        IFS=/ read -ra groups <<<"$1"
        for group in "${groups[@]}"; do
            files=()
            for package in $group; do
                files+=("$(deb_of "$package")")
            done
            echo "dpkg --auto-deconfigure -i ${files[*]##*/}"
            dpkg --auto-deconfigure -i "${files[@]}" >"$work/dpkg.log" 2>&1 || sed 's/^/dpkg: /' "$work/dpkg.log"
        done
        dpkg --configure -a >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --configure -a after $1"; }
        upgraded "dpkg -i $1"
        purge_all
        read -ra old_packages <<<"$all"
    }
    # By apt, from an archive that holds this version: a full upgrade brings the new packages
    # the old ones need or recommend (with apt's default, which this root turns off).
    (cd /cbtest/debs && apt-ftparchive packages . >Packages) || fail "apt-ftparchive"
    upgrade_by_apt() {
        install_old
        echo "deb [trusted=yes] file:/cbtest/debs ./" >/etc/apt/sources.list.d/cbtest.list
        apt_get -o Dir::Etc::SourceList=/etc/apt/sources.list.d/cbtest.list -o Dir::Etc::SourceParts=- \
            -o APT::Get::List-Cleanup=0 update
        apt_get -o APT::Install-Recommends=true full-upgrade
        rm /etc/apt/sources.list.d/cbtest.list
        upgraded "apt-get full-upgrade"
        purge_all
    }

    if [ -d /cbtest/old/0.4.0 ]; then
        old_version=0.4.0
        old_packages=(clockbench libpyxalink1 libpyxalink-dev clockbench-sim)
        old_packages_all=${old_packages[*]}
        # The library first: the order that lost the rule while it moved to /lib.
        upgrade_by_dpkg "libpyxalink1 libpyxalink-udev / clockbench clockbench-cli"
        upgrade_by_dpkg "clockbench clockbench-cli / libpyxalink1 libpyxalink-udev"
        upgrade_by_apt
    fi
    if [ -d /cbtest/old/0.5.0-1 ]; then
        old_version=0.5.0-1
        old_packages=(clockbench clockbench-cli libpyxalink1 libpyxalink-dev clockbench-sim python3-clockbench)
        old_packages_all=${old_packages[*]}
        # The rule's package before the library that held it, and after.
        upgrade_by_dpkg "libpyxalink-udev / libpyxalink1 / clockbench clockbench-cli"
        upgrade_by_dpkg "libpyxalink1 / libpyxalink-udev / clockbench clockbench-cli"
        upgrade_by_apt
    fi
    ;;
*)
    fail "unknown check $mode"
    ;;
esac
echo "ok: $mode"
