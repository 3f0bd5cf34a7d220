#!/bin/sh
# SPDX-License-Identifier: MIT
# /init of the test VM: the USB host and gadget stacks on dummy_hcd, then the test program.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
. /etc/usbvm.env

# The package carries no modules.dep, so dependencies come first by hand.
for m in usb-common usbcore udc-core dummy_hcd configfs libcomposite usb_f_fs; do
    insmod "/lib/modules/$m.ko" || echo "usbvm: insmod $m failed"
done
echo "usbvm: kernel and modules up at $(cut -d' ' -f1 /proc/uptime) s"

echo "usbvm: every case, against the simulated board it controls"
"$USBVM_TEST" --gtest_color=no --gadget "$USBVM_GADGET" --bench "$USBVM_BENCH" $USBVM_TEST_ARGS
echo "usbvm: test program exited with $? at $(cut -d' ' -f1 /proc/uptime) s"

# As on a desktop with a real bridge: the device is simply there, and the program has no hold
# on it. Other straps than before, so the chip's address comes from port 3.
echo "usbvm: as on a desktop, against a bridge it does not control"
mkfifo /tmp/gadget-input
"$USBVM_GADGET" --straps 1 </tmp/gadget-input >/dev/null &
exec 3>/tmp/gadget-input
for _ in $(seq 200); do
    grep -qx 1209 /sys/bus/usb/devices/*/idVendor 2>/dev/null && break
    sleep 0.1
done
"$USBVM_TEST" --gtest_color=no $USBVM_TEST_ARGS
echo "usbvm: test program exited with $? at $(cut -d' ' -f1 /proc/uptime) s"
exec 3>&-
wait

# USB/IP: the machine's own file system (read-only over 9p) with a scratch layer over it, so
# that its usbip, kmod, udev, Python and Qt and the build tree run here unchanged.
if [ -n "${USBVM_USBIP:-}" ]; then
    echo "usbvm: USB/IP, exported and attached over the loopback address"
    for m in virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci netfs \
        fscache 9pnet 9pnet_virtio 9p overlay; do
        insmod "/lib/modules/$m.ko" || echo "usbvm: insmod $m failed"
    done
    mkdir -p /machine /scratch /system
    mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 machine /machine
    mount -t tmpfs tmpfs /scratch
    mkdir -p /scratch/upper /scratch/work
    mount -t overlay overlay -o lowerdir=/machine,upperdir=/scratch/upper,workdir=/scratch/work /system
    for d in proc sys dev tmp run; do mkdir -p "/system/$d"; done
    mount -t proc proc /system/proc
    mount -t sysfs sysfs /system/sys
    mount -t devtmpfs devtmpfs /system/dev
    mount -t tmpfs tmpfs /system/tmp
    mount -t tmpfs tmpfs /system/run
    # A checkout or build folder below /tmp or /run, seen again where it is on the machine.
    for keep in $USBVM_KEEP; do
        mkdir -p "/system$keep"
        mount -o bind "/machine$keep" "/system$keep" ||
            echo "usbvm: cannot show $keep inside the VM"
    done
    # The modules this kernel has, where modprobe looks for them.
    release=$(uname -r)
    mkdir -p "/system/lib/modules/$release/kernel"
    cp /lib/modules/*.ko "/system/lib/modules/$release/kernel/"
    chroot /system /usr/sbin/depmod "$release" || echo "usbvm: depmod failed"
    ip link set lo up
    # A stage that cannot start says why, in the line the host reads.
    missing=
    for f in $USBVM_USBIP; do
        [ -e "/system$f" ] || { missing=$f; break; }
    done
    if [ -n "$missing" ]; then
        echo "USBVM USBIP: failed: cannot start: $missing is not there inside the VM"
    else
        chroot /system /bin/bash $USBVM_USBIP
        status=$?
        [ "$status" -eq 0 ] ||
            echo "USBVM USBIP: failed: the stage ended with status $status before it reported"
    fi
    echo "usbvm: USB/IP stage ended at $(cut -d' ' -f1 /proc/uptime) s"
fi
poweroff -f
