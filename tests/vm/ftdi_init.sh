#!/bin/busybox sh
# /init of the FTDI board test virtual machine: load the USB host core,
# configfs, the gadget framework with FunctionFS, dummy_hcd with two
# emulated host-and-device controller pairs, and the FTDI serial driver;
# mount configfs, run the probe, report its exit status and power off.
export PATH=/bin
busybox mount -t proc proc /proc
busybox mount -t sysfs sysfs /sys
busybox mount -t devtmpfs devtmpfs /dev
busybox mkdir -p /tmp
echo "OSTREL-VM-BOOT $(busybox uname -r)"
for module in usb-common usbcore configfs udc-core libcomposite usb_f_fs "dummy_hcd num=2" \
    usbserial ftdi_sio; do
    set -- $module
    name=$1
    shift
    busybox insmod "/modules/$name.ko" "$@" || echo "OSTREL-VM: FAIL insmod $name"
done
busybox mount -t configfs configfs /sys/kernel/config || echo "OSTREL-VM: FAIL mount configfs"
/ostrel_vm_probe
echo "OSTREL-VM-EXIT $?"
busybox poweroff -f
