#!/bin/busybox sh
# /init of the relay board test virtual machine: load the HID core, its
# generic driver and uhid (no parallel port driver), run the probe, report
# its exit status on the console and power off.
. /guest_init.sh
vm_load_modules hid hid-generic uhid
vm_run_probe
