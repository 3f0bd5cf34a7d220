#!/bin/sh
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

"$USBVM_TEST" --gtest_color=no --gadget "$USBVM_GADGET" --bench "$USBVM_BENCH" $USBVM_TEST_ARGS
echo "usbvm: test program exited with $? at $(cut -d' ' -f1 /proc/uptime) s"
poweroff -f
