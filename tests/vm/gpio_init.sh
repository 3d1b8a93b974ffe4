#!/bin/busybox sh
# /init of the GPIO chip test virtual machine: load the HID core, uhid and
# the CP2112 driver (no parallel port driver, no relay board), run the probe,
# report its exit status on the console and power off.
export PATH=/bin
busybox mount -t proc proc /proc
busybox mount -t sysfs sysfs /sys
busybox mount -t devtmpfs devtmpfs /dev
busybox mkdir -p /tmp
echo "OSTREL-VM-BOOT $(busybox uname -r)"
for module in hid uhid hid-cp2112; do
    busybox insmod "/modules/$module.ko" || echo "OSTREL-VM: FAIL insmod $module"
done
/ostrel_vm_probe
echo "OSTREL-VM-EXIT $?"
busybox poweroff -f
