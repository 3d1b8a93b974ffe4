#!/bin/busybox sh
# /init of the GPIO chip test virtual machine: load the HID core, uhid and
# the CP2112 driver (no parallel port driver, no relay board), run the probe,
# report its exit status on the console and power off.
. /guest_init.sh
vm_load_modules hid uhid hid-cp2112
vm_run_probe
