#!/usr/bin/env bash
# Clockbench as installed:
#   layout  cmake --install into a temporary prefix: every file, where it is, what it says
#   board   the same install: a third-party program built through pkg-config and through
#           find_package(Pyxalink), the installed clockbench-sim, and clockbench started by the
#           desktop entry's command, all on one simulated board
#   deb     the Debian package: built with cpack, installed with apt-get, its file list, the board
#           checks above against /usr, removed again
# usage: package_test.sh layout|board|deb BUILD_DIR SOURCE_DIR
# From the build: VERSION, CONFIG, BINDIR, LIBDIR, INCLUDEDIR, DATADIR, HAS_PROGRAM (1 or 0).
set -euo pipefail

mode=$1
build=$2
source=$3
skip=77

work=$(mktemp -d)
pids=()
installed_package=0
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ "$installed_package" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq clockbench >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Every file (or link) of an install, relative to its prefix, sorted.
expected_files() {
    {
        echo "$BINDIR/clockbench-sim"
        [ "$HAS_PROGRAM" = 1 ] && echo "$BINDIR/clockbench"
        [ "$HAS_CLI" = 1 ] && echo "$BINDIR/clockbench-cli"
        [ "$HAS_CLI" = 1 ] && echo "$DATADIR/bash-completion/completions/clockbench-cli"
        echo "$INCLUDEDIR/pyxalink/pyxalink.h"
        echo "$LIBDIR/libpyxalink.so"
        echo "$LIBDIR/libpyxalink.so.1"
        echo "$LIBDIR/libpyxalink.so.$VERSION"
        echo "$LIBDIR/pkgconfig/pyxalink.pc"
        echo "$LIBDIR/cmake/Pyxalink/PyxalinkConfig.cmake"
        echo "$LIBDIR/cmake/Pyxalink/PyxalinkConfigVersion.cmake"
        echo "$LIBDIR/cmake/Pyxalink/PyxalinkTargets.cmake"
        echo "$LIBDIR/cmake/Pyxalink/PyxalinkTargets-${CONFIG:-noconfig}.cmake"
        echo "lib/udev/rules.d/60-pyxalink.rules"
        echo "lib/systemd/user/clockbench-sim.service"
        echo "$DATADIR/applications/clockbench.desktop"
        echo "$DATADIR/mime/packages/clockbench-registers.xml"
        echo "$DATADIR/icons/hicolor/scalable/apps/clockbench.svg"
        echo "$DATADIR/doc/clockbench/README.md"
    } | sort
}

same_list() { # what expected actual
    if ! diff -u "$2" "$3" >&2; then
        fail "$1 differs from the expected list (- expected, + found)"
    fi
}

desktop_key() { # file key
    sed -n "s/^$2=//p" "$1"
}

# What the installed files say, for an install under prefix p.
check_contents() {
    local p=$1
    local lib=$p/$LIBDIR

    cmp "$source/bridge/include/pyxalink/pyxalink.h" "$p/$INCLUDEDIR/pyxalink/pyxalink.h"
    cmp "$source/packaging/60-pyxalink.rules" "$p/lib/udev/rules.d/60-pyxalink.rules"
    cmp "$source/resources/pictures/clockbench.svg" \
        "$p/$DATADIR/icons/hicolor/scalable/apps/clockbench.svg"
    cmp "$source/README.md" "$p/$DATADIR/doc/clockbench/README.md"

    # The linker's name and the loader's name both lead to the one library, whose SONAME is the
    # loader's name.
    [ -L "$lib/libpyxalink.so" ] && [ -L "$lib/libpyxalink.so.1" ] && [ ! -L "$lib/libpyxalink.so.$VERSION" ] ||
        fail "libpyxalink.so and libpyxalink.so.1 are not links to libpyxalink.so.$VERSION"
    [ "$(readlink -f "$lib/libpyxalink.so")" = "$(readlink -f "$lib/libpyxalink.so.$VERSION")" ] &&
        [ "$(readlink -f "$lib/libpyxalink.so.1")" = "$(readlink -f "$lib/libpyxalink.so.$VERSION")" ] ||
        fail "the library links do not lead to libpyxalink.so.$VERSION"
    readelf -d "$lib/libpyxalink.so.$VERSION" | grep -q 'SONAME.*\[libpyxalink\.so\.1\]' ||
        fail "the library's SONAME is not libpyxalink.so.1"

    local prog
    for prog in clockbench-sim clockbench; do
        [ "$prog" = clockbench ] && [ "$HAS_PROGRAM" != 1 ] && continue
        [ -x "$p/$BINDIR/$prog" ] || fail "$prog is not executable"
    done
    if [ "$HAS_PROGRAM" = 1 ]; then
        # No LD_LIBRARY_PATH: the program finds the installed library by itself.
        local loaded
        loaded=$(env -u LD_LIBRARY_PATH ldd "$p/$BINDIR/clockbench" |
            awk '$1 == "libpyxalink.so.1" { print $3 }')
        [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$lib/libpyxalink.so.1")" ] ||
            fail "the installed clockbench loads libpyxalink.so.1 from '$loaded', not $lib"
    fi

    local pc
    pc=(env PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config)
    "${pc[@]}" --validate pyxalink || fail "pyxalink.pc does not validate"
    [ "$("${pc[@]}" --modversion pyxalink)" = "$VERSION" ] || fail "pyxalink.pc has the wrong version"
    [ "$("${pc[@]}" --variable=libdir pyxalink)" = "$lib" ] &&
        [ "$("${pc[@]}" --variable=includedir pyxalink)" = "$p/$INCLUDEDIR" ] ||
        fail "pyxalink.pc does not name the installed folders under $p"

    local desktop=$p/$DATADIR/applications/clockbench.desktop
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
    else
        echo "note: desktop-file-validate not found (desktop-file-utils), entry not validated"
    fi
    [ "$(desktop_key "$desktop" Exec)" = "clockbench %f" ] &&
        [ "$(desktop_key "$desktop" MimeType)" = "application/x-clockbench-registers;" ] &&
        [ "$(desktop_key "$desktop" Icon)" = clockbench ] &&
        [ "$(desktop_key "$desktop" Categories)" = "Development;Electronics;" ] ||
        fail "the desktop entry's Exec, Icon or Categories are wrong"

    local unit=$p/lib/systemd/user/clockbench-sim.service
    [ "$(sed -n 's/^ExecStart=//p' "$unit")" = "$p/$BINDIR/clockbench-sim --no-console" ] ||
        fail "the user service does not start $p/$BINDIR/clockbench-sim --no-console"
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
    tail -n +$(($1 + 1)) "$work/sim.log" | grep -q "$2"
}

# A third-party program and the installed programs on one simulated board. p is the prefix;
# find_paths says whether pkg-config and CMake must be told where it is (not for /usr).
check_on_board() {
    local p=$1 find_paths=$2
    local pc_env=() cmake_args=() run_env=()
    if [ "$find_paths" = 1 ]; then
        pc_env=(PKG_CONFIG_PATH="$p/$LIBDIR/pkgconfig")
        cmake_args=(-DCMAKE_PREFIX_PATH="$p")
        # pkg-config gives no run path; a program linked that way is run the usual way
        run_env=(LD_LIBRARY_PATH="$p/$LIBDIR")
    fi

    local flags
    flags=$(env "${pc_env[@]}" pkg-config --cflags --libs pyxalink)
    # shellcheck disable=SC2086 # flags are words
    "${CC:-cc}" -std=c99 -Wall -Wextra -Wpedantic -Werror \
        "$source/tests/packaging/consumer/consumer.c" $flags -o "$work/consumer-pc" ||
        fail "the consumer does not build through pkg-config ($flags)"

    cmake -S "$source/tests/packaging/consumer" -B "$work/consumer-cmake" -G Ninja \
        -DCMAKE_C_FLAGS="-Wall -Wextra -Wpedantic -Werror" "${cmake_args[@]}" >"$work/cmake.log" 2>&1 &&
        cmake --build "$work/consumer-cmake" >>"$work/cmake.log" 2>&1 || {
        cat "$work/cmake.log" >&2
        fail "the consumer does not build through find_package(Pyxalink)"
    }
    local found
    found=$(sed -n 's/^Pyxalink_DIR:PATH=//p' "$work/consumer-cmake/CMakeCache.txt")
    [ "$found" = "$p/$LIBDIR/cmake/Pyxalink" ] || fail "find_package(Pyxalink) found $found"

    # A board of our own with the address straps at 2, so that the chip answers at 0xD2 only.
    export PYXALINK_DEVICE_DIR=$work/devices
    mkdir -m 700 "$PYXALINK_DEVICE_DIR"
    "$p/$BINDIR/clockbench-sim" --no-console --no-eeprom-file --straps 2 --trace >"$work/sim.log" 2>&1 &
    local sim=$!
    pids+=("$sim")
    wait_for 10 "clockbench-sim's socket" test -S "$PYXALINK_DEVICE_DIR/board.sock"

    local consumer out
    for consumer in consumer-pc consumer-cmake/consumer; do
        out=$(env "${run_env[@]}" "$work/$consumer") || fail "$consumer did not work on the board"
        echo "$out"
        grep -q '^consumer: chip at 0xD2, R3' <<<"$out" || fail "$consumer did not find the chip at 0xD2"
    done

    [ "$HAS_PROGRAM" = 1 ] || return 0
    local desktop=$p/$DATADIR/applications/clockbench.desktop
    local before
    before=$(wc -l <"$work/sim.log")
    # The menu entry's command, found on PATH as a desktop does, with no display at hand; a
    # launcher drops the file field code when it opens no file.
    local command
    read -ra command <<<"$(desktop_key "$desktop" Exec | sed 's/ %[fFuU]//g')"
    PATH="$p/$BINDIR:$PATH" QT_QPA_PLATFORM=offscreen "${command[@]}" >"$work/app.log" 2>&1 &
    local app=$!
    pids+=("$app")
    # Start-up reads the straps on port 3; the refresh tick then reads the chip at 0xD2.
    wait_for 15 "clockbench to read port 3" sim_log_after "$before" '^96 value=0000 index=0003 '
    wait_for 15 "clockbench to read the chip at 0xD2" sim_log_after "$before" '^92 value=D2.. index=0080 '
    kill -0 "$app" 2>/dev/null || {
        cat "$work/app.log" >&2
        fail "clockbench ended by itself"
    }
    kill "$app"
    wait "$app" 2>/dev/null || true
    kill "$sim"
    wait "$sim" 2>/dev/null || true
    pids=()
    echo "clockbench ran on the board"
}

case $mode in
layout)
    cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
    expected_files >"$work/expected"
    (cd "$work/prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/found"
    same_list "the installed tree" "$work/expected" "$work/found"
    check_contents "$work/prefix"
    ;;
board)
    cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
    check_on_board "$work/prefix" 1
    ;;
deb)
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: installing the package needs root"
        exit $skip
    fi
    for tool in cpack dpkg-deb apt-get flock; do
        command -v $tool >/dev/null || {
            echo "skipped: $tool not found"
            exit $skip
        }
    done
    # Build folders side by side on one machine take turns with the one package.
    exec 9>/run/lock/clockbench-package-test
    flock 9
    if status=$(dpkg-query -W -f='${Status}' clockbench 2>/dev/null) && [ "$status" != "unknown ok not-installed" ]; then
        echo "skipped: a clockbench package is on this machine already ($status); not touching it"
        exit $skip
    fi

    cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 || {
        cat "$work/cpack.log" >&2
        fail "cpack did not make the package"
    }
    deb=$work/package/clockbench_${VERSION}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/package")"

    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for need in libqt6widgets6 libqt6svg6 libusb-1.0-0 qt6-qpa-plugins fonts-liberation fonts-dejavu-core libc6; do
        grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || fail "the package does not depend on $need"
    done
    ! grep -q -- '-dev\b' <<<"$depends" || fail "the package depends on a -dev package"

    installed_package=1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=120 "$deb" >"$work/apt.log" 2>&1 || {
        cat "$work/apt.log" >&2
        fail "apt-get install did not install the package"
    }
    expected_files | sed 's|^|/usr/|' >"$work/expected"
    dpkg -L clockbench | while read -r f; do
        if [ -f "$f" ] || [ -L "$f" ]; then echo "$f"; fi
    done | sort >"$work/found"
    same_list "dpkg -L clockbench" "$work/expected" "$work/found"
    ldconfig -p | grep -q 'libpyxalink\.so\.1 ' || fail "ldconfig does not know libpyxalink.so.1"
    check_contents /usr
    check_on_board /usr 0

    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=120 clockbench >"$work/apt.log" 2>&1 || {
        cat "$work/apt.log" >&2
        fail "apt-get remove did not remove the package"
    }
    installed_package=0
    if dpkg -L clockbench >/dev/null 2>&1; then
        fail "dpkg -L still lists clockbench after its removal"
    fi
    while read -r f; do
        [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is left after the removal"
    done <"$work/expected"
    ! ldconfig -p | grep -q 'libpyxalink' || fail "ldconfig still lists libpyxalink after the removal"
    ;;
*)
    fail "unknown check $mode"
    ;;
esac
echo "ok: $mode"
