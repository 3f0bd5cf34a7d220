#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs pyxa-usb-test inside a virtual machine against pyxa-usb-gadget on dummy_hcd: Debian's
# stock kernel under qemu, an initramfs built here from Debian packages and our programs. Passes
# only on the program's own result line; qemu's exit code says nothing about what ran inside.
#
#   run_vm_test.sh --work DIR --test PROGRAM --gadget PROGRAM [--bench N]
#                  [--usbip CLI PROGRAM PYTHON-DIR] [-- TEST-ARGS...]
#
# With --usbip a third stage runs in the machine's own file system, shared read-only over 9p:
# the gadget exported and attached again with USB/IP (usbip_stage.sh). DIR keeps the downloaded kernel package between runs. USBVM_ACCEL picks the accelerator
# (default tcg; kvm where it really works). USBVM_KERNEL_DEB names a kernel package to use.
set -euo pipefail

work="" test_program="" gadget_program="" bench=500 test_args=() usbip=()
while [ $# -gt 0 ]; do
    case "$1" in
    --work) work=$2; shift 2 ;;
    --test) test_program=$2; shift 2 ;;
    --gadget) gadget_program=$2; shift 2 ;;
    --bench) bench=$2; shift 2 ;;
    --usbip) usbip=("$2" "$3" "$4"); shift 4 ;;
    --) shift; test_args=("$@"); break ;;
    *) echo "usage: $0 --work DIR --test PROGRAM --gadget PROGRAM [--bench N] [-- ARGS]" >&2; exit 2 ;;
    esac
done
[ -n "$work" ] && [ -x "$test_program" ] && [ -x "$gadget_program" ] || {
    echo "usbvm: --work, --test and --gadget are required (and must be programs)" >&2
    exit 2
}
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "usbvm: FAILED: $*" >&2
    exit 1
}
for tool in qemu-system-x86_64 dpkg-deb cpio xz ldd; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/install-deps.sh installs it"
done
[ -x /bin/busybox ] || fail "/bin/busybox is missing; scripts/install-deps.sh installs busybox-static"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
t0=$(now)

# --- the kernel package, fetched once into the work folder -----------------------------------
debs="$work/debs"
mkdir -p "$debs"
# The newest one in $debs of the plain flavour (-cloud has no USB at all); fails if there is none.
newest_kernel_deb() {
    printf '%s\n' "$debs"/linux-image-6.1.0-*-amd64_*.deb |
        grep -E '/linux-image-6\.1\.0-[0-9]+-amd64_' | sort -V | tail -1
}
deb=${USBVM_KERNEL_DEB:-}
if [ -z "$deb" ]; then
    deb=$(newest_kernel_deb || true)
fi
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-6\.1\.0-[0-9]+-amd64$/ { print $2; exit }'
}
download_kernel() {
    local package
    package=$(kernel_package)
    [ -n "$package" ] || return 1
    echo "usbvm: downloading $package"
    (cd "$debs" && apt-get download -q -o APT::Sandbox::User=root "$package" >/dev/null)
}
if [ -z "$deb" ]; then
    # Package lists missing or older than the archive: refresh them once and try again.
    if ! download_kernel; then
        echo "usbvm: refreshing the package lists"
        apt-get update -qq >/dev/null 2>&1 || true
        download_kernel || fail "cannot download Debian's linux-image-amd64 kernel with apt-get (no network?). Put a linux-image-6.1.0-*-amd64 .deb into $debs, or name one in USBVM_KERNEL_DEB, to run without it."
    fi
    deb=$(newest_kernel_deb)
fi
echo "usbvm: kernel package $(basename "$deb")"

# --- unpacked once per package: the uncompressed kernel and the modules ----------------------
modules=(usb-common usbcore udc-core dummy_hcd configfs libcomposite usb_f_fs)
# The USB/IP stage: the machine's files over virtio 9p, and the kernel's USB/IP drivers.
modules+=(virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci netfs fscache
    9pnet 9pnet_virtio 9p overlay usbip-core usbip-host vhci-hcd)
kernel="$work/kernel/$(basename "$deb" .deb)"
# Unpacked again when the list of modules changes.
if [ "$(cat "$kernel/.complete" 2>/dev/null)" != "${modules[*]}" ]; then
    rm -rf "$kernel"
    mkdir -p "$kernel/x"
    patterns=('./boot/vmlinuz-*')
    for m in "${modules[@]}"; do patterns+=("*/$m.ko"); done
    if ! dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel/x" --wildcards "${patterns[@]}"; then
        # Most likely a download cut short: fetch it again next time.
        case "$deb" in "$debs"/*) rm -f "$deb" ;; esac
        fail "cannot unpack $deb"
    fi
    mkdir -p "$kernel/modules"
    for m in "${modules[@]}"; do
        ko=$(find "$kernel/x" -name "$m.ko" | head -1)
        [ -n "$ko" ] || fail "$m.ko is not in $(basename "$deb")"
        mv "$ko" "$kernel/modules/"
    done
    # Booting the ELF image inside vmlinuz spares the emulated CPU the decompression.
    vmlinuz=$(ls "$kernel"/x/boot/vmlinuz-*)
    offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$vmlinuz" | head -1 | cut -d: -f1)
    [ -n "$offset" ] || fail "no xz stream in $vmlinuz"
    tail -c +$((offset + 1)) "$vmlinuz" | xz -dc --single-stream >"$kernel/vmlinux" 2>/dev/null || true
    head -c 4 "$kernel/vmlinux" | grep -q ELF || fail "cannot extract the kernel from $vmlinuz"
    rm -rf "$kernel/x"
    echo "${modules[*]}" >"$kernel/.complete"
fi
t_kernel=$(since "$t0")

# --- the initramfs, afresh each run ---------------------------------------------------------
t1=$(now)
root="$work/root"
rm -rf "$root"
mkdir -p "$root"/{bin,etc,lib/modules,proc,sys,dev,tmp}

# A program and every shared library it loads, at the same paths as here, so that the build's
# run paths hold inside too.
copy_with_libraries() {
    local program=$1 target=$2
    install -D -m 0755 "$program" "$root$target"
    strip --strip-debug "$root$target" 2>/dev/null || true
    { ldd "$program" 2>/dev/null || true; } | awk '/=> \// { print $3 } /^\t\// { print $1 }' | while read -r lib; do
        [ -e "$root$lib" ] && continue
        install -D -m 0755 "$(readlink -f "$lib")" "$root$lib"
        case "$lib" in /lib*|/usr/lib*) ;; *) strip --strip-debug "$root$lib" 2>/dev/null || true ;; esac
    done
}
copy_with_libraries /bin/busybox /bin/busybox
# busybox lists itself among its applets: a link named busybox would replace the binary.
for applet in $(/bin/busybox --list); do
    [ "$applet" = busybox ] || ln -sf busybox "$root/bin/$applet"
done
copy_with_libraries "$gadget_program" /bin/pyxa-usb-gadget
copy_with_libraries "$test_program" /bin/pyxa-usb-test
cp "$kernel"/modules/*.ko "$root/lib/modules/"
install -m 0755 "$here/init.sh" "$root/init"
cat >"$root/etc/usbvm.env" <<EOF
USBVM_TEST=/bin/pyxa-usb-test
USBVM_GADGET=/bin/pyxa-usb-gadget
USBVM_BENCH=$bench
USBVM_TEST_ARGS="${test_args[*]:-}"
EOF
virtfs=()
if [ ${#usbip[@]} -eq 3 ]; then
    for tool in usbip usbipd; do
        command -v "$tool" >/dev/null || fail "$tool is missing; scripts/install-deps.sh installs usbip"
    done
    source_dir=$(cd "$here/../.." && pwd)
    # The rule as the build makes it from its template, beside the command line's folder.
    rules=$(dirname "$(dirname "$(readlink -f "${usbip[0]}")")")/packaging/60-pyxalink.rules
    [ -f "$rules" ] || fail "no built udev rule at $rules"
    stage_files=("$here/usbip_stage.sh")
    for f in "$gadget_program" "${usbip[@]}"; do stage_files+=("$(readlink -f "$f")"); done
    stage_files+=("$source_dir/README.md" "$rules")
    # /tmp and /run are fresh inside; a checkout or build folder below them (a clone into /tmp)
    # is brought back from the machine's file system, read-only, at the same path: the first
    # folder below /tmp or /run of each file the stage needs.
    keep=()
    for f in "${stage_files[@]}" "$(readlink -f "${usbip[0]}")"; do
        case "$f" in
        /tmp/?*/* | /run/?*/*)
            top=$(echo "$f" | cut -d/ -f1-3)
            case " ${keep[*]:-} " in *" $top "*) ;; *) keep+=("$top") ;; esac ;;
        esac
    done
    cat >>"$root/etc/usbvm.env" <<EOF
USBVM_USBIP="${stage_files[*]}"
USBVM_KEEP="${keep[*]:-}"
EOF
    virtfs=(-virtfs 'local,path=/,mount_tag=machine,security_model=none,readonly=on,multidevs=remap')
fi
(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) >"$work/initramfs.cpio"
t_initramfs=$(since "$t1")

# --- the run ---------------------------------------------------------------------------------
t2=$(now)
console="$work/console.log"
rm -f "$console"
set +e
timeout --kill-after=10 "${USBVM_TIMEOUT:-900}" qemu-system-x86_64 \
    -accel "${USBVM_ACCEL:-tcg}" -m 1024 -smp 1 \
    -nodefaults -no-user-config -display none -no-reboot \
    -serial "file:$console" \
    -kernel "$kernel/vmlinux" -initrd "$work/initramfs.cpio" "${virtfs[@]}" \
    -append "console=ttyS0 panic=-1 quiet loglevel=4 mitigations=off" </dev/null
qemu_status=$?
set -e
t_vm=$(since "$t2")

[ -s "$console" ] || fail "qemu wrote no console output (exit $qemu_status)"
echo "usbvm: kernel ${t_kernel} s, initramfs ${t_initramfs} s, vm ${t_vm} s, total $(since "$t0") s"
grep -a '^USBVM BENCH:' "$console" | tr -d '\r' || true

# Two passes run inside: every case against the board the program controls, where nothing may
# be skipped, then the desktop's cases against a bridge it does not control.
mapfile -t results < <(grep -a '^USBVM RESULT:' "$console" | tr -d '\r')
count() { sed -n "s/.* \([0-9][0-9]*\) $1.*/\1/p" <<<"$2"; }
good=${#results[@]}
[ "$good" -eq 2 ] || echo "usbvm: expected two result lines from inside the VM, got $good"
for i in "${!results[@]}"; do
    line=${results[$i]}
    echo "$line"
    passed=$(count passed "$line")
    failed=$(count failed "$line")
    skipped=$(count skipped "$line")
    if [ "${passed:-0}" -eq 0 ] || [ "${failed:-1}" -ne 0 ] || { [ "$i" -eq 0 ] && [ "${skipped:-1}" -ne 0 ]; }; then
        good=0
    fi
done
# The USB/IP stage reports once, passed or with its reason.
stage_line=""
if [ ${#usbip[@]} -eq 3 ]; then
    stage_line=$(grep -a '^USBVM USBIP:' "$console" | tr -d '\r' | tail -1)
    echo "${stage_line:-usbvm: the USB/IP stage never reported}"
    grep -a '^usbip: ' "$console" | tr -d '\r' || true
    [ "$stage_line" = "USBVM USBIP: passed" ] || good=0
fi
if [ "$good" -eq 2 ]; then
    [ -n "${USBVM_VERBOSE:-}" ] && cat "$console"
    exit 0
fi
cat "$console"
# What went wrong, each part by name.
why=()
[ ${#results[@]} -eq 2 ] || why+=("${#results[@]} of the two passes reported")
for i in "${!results[@]}"; do
    line=${results[$i]}
    passed=$(count passed "$line") failed=$(count failed "$line") skipped=$(count skipped "$line")
    if [ "${passed:-0}" -eq 0 ] || [ "${failed:-1}" -ne 0 ] || { [ "$i" -eq 0 ] && [ "${skipped:-1}" -ne 0 ]; }; then
        why+=("pass $((i + 1)): ${line#USBVM RESULT: }")
    fi
done
if [ ${#usbip[@]} -eq 3 ] && [ "$stage_line" != "USBVM USBIP: passed" ]; then
    why+=("the USB/IP stage: ${stage_line:+${stage_line#USBVM USBIP: }}${stage_line:-it never reported}")
fi
reasons=$(printf '%s; ' "${why[@]}")
fail "${reasons%; } (qemu exit $qemu_status)"
