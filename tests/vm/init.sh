#!/bin/busybox sh
# /init of the test virtual machine: load the parallel port drivers, run the
# probe, report its exit status on the console and power off.
. /guest_init.sh
vm_load_modules parport parport_pc ppdev lp
vm_run_probe
