#!/bin/busybox sh
# /init of the relay board test virtual machine: load the HID core, its
# generic driver and uhid (no parallel port driver), run the probe, report
# its exit status on the console and power off.
export PATH=/bin
busybox mount -t proc proc /proc
busybox mount -t sysfs sysfs /sys
busybox mount -t devtmpfs devtmpfs /dev
busybox mkdir -p /tmp
echo "OSTREL-VM-BOOT $(busybox uname -r)"
for module in hid hid-generic uhid; do
    busybox insmod "/modules/$module.ko" || echo "OSTREL-VM: FAIL insmod $module"
done
/ostrel_vm_probe
echo "OSTREL-VM-EXIT $?"
busybox poweroff -f
