#!/bin/busybox sh
# /init of the test virtual machine: load the parallel port drivers, run the
# probe, report its exit status on the console and power off.
export PATH=/bin
busybox mount -t proc proc /proc
busybox mount -t sysfs sysfs /sys
busybox mount -t devtmpfs devtmpfs /dev
echo "OSTREL-VM-BOOT $(busybox uname -r)"
for module in parport parport_pc ppdev lp; do
    busybox insmod "/modules/$module.ko" || echo "OSTREL-VM: FAIL insmod $module"
done
/ostrel_vm_probe
echo "OSTREL-VM-EXIT $?"
busybox poweroff -f
