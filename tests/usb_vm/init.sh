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
for i in $(seq 200); do
    grep -qx 1209 /sys/bus/usb/devices/*/idVendor 2>/dev/null && break
    sleep 0.1
done
"$USBVM_TEST" --gtest_color=no $USBVM_TEST_ARGS
echo "usbvm: test program exited with $? at $(cut -d' ' -f1 /proc/uptime) s"
exec 3>&-
wait
poweroff -f
