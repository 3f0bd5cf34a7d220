#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages the build and the tests need, only those that are missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-svg-dev libgl-dev
    libusb-1.0-0-dev
    nlohmann-json3-dev
    fonts-dejavu-core fonts-liberation
    locales python3
    python3-dev pybind11-dev python3-pytest python3-pytest-xdist
    qemu-system-x86 busybox-static cpio xz-utils
    # A board on another machine: USB/IP inside the USB VM (with kmod and udev there), and ssh.
    usbip kmod udev iproute2 openssh-server openssh-client
    dpkg-dev desktop-file-utils
    # The lint stage: formatting, shell scripts, the products' static checks.
    clang-format clang-tidy shellcheck
    # The packaging tests: lintian, AppStream, hardening-check, REUSE, manual pages, the user unit.
    lintian appstream devscripts reuse man-db groff-base bash-completion systemd
    # The accessibility test: a private session bus with the AT-SPI bus, an X server, pyatspi.
    at-spi2-core dbus dbus-bin python3-pyatspi gir1.2-atspi-2.0 xvfb
    # The screen reader itself, run headless with its speech in its debug log (tests/a11y).
    orca
    # The program on Wayland: Qt's Wayland plugin and a compositor that runs headless.
    qt6-wayland weston
    # The Debian packages (debian/control's Build-Depends beyond the above), their comparison and
    # the throwaway root they are installed in, blhc on their build log;
    debhelper dh-python nlohmann-json3-dev mmdebstrap diffoscope-minimal blhc
    # mmdebstrap's check that an i386 root can run here (the 32-bit build)
    arch-test
    # and what the Build-Depends name for the tests only (<!nocheck>) that the above lack
    locales-all
)
# Extra packages a stage needs; the test script passes them. To look at the program under a
# real X server with a window manager: scripts/install-deps.sh xvfb openbox xdotool imagemagick
packages+=("$@")

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

missing=()
for p in "${packages[@]}"; do
    [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests also run once under a German locale, where the decimal separator is a comma.
# grep without -q reads to the end, so that locale never writes into a closed pipe.
if ! locale -a 2>/dev/null | grep -ix 'de_DE.utf8' >/dev/null; then
    "${sudo[@]}" sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo[@]}" locale-gen >/dev/null
fi
