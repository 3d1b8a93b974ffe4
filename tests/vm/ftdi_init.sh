#!/bin/busybox sh
# /init of the FTDI board test virtual machine: load the USB host core,
# configfs, the gadget framework with FunctionFS, dummy_hcd with two
# emulated host-and-device controller pairs, and the FTDI serial driver;
# mount configfs, run the probe, report its exit status and power off.
. /guest_init.sh
vm_load_modules usb-common usbcore configfs udc-core libcomposite usb_f_fs "dummy_hcd num=2" \
    usbserial ftdi_sio
busybox mount -t configfs configfs /sys/kernel/config || echo "OSTREL-VM: FAIL mount configfs"
vm_run_probe
