# What every /init of the test virtual machines shares, sourced by it from
# /guest_init.sh (run_vm_test.sh puts this file there): the kernel's file
# systems and the boot line on the console; vm_load_modules loads modules
# from /modules, and vm_run_probe runs the probe, reports its exit status on
# the console and powers off.
export PATH=/bin
busybox mount -t proc proc /proc
busybox mount -t sysfs sysfs /sys
busybox mount -t devtmpfs devtmpfs /dev
busybox mkdir -p /tmp
echo "OSTREL-VM-BOOT $(busybox uname -r)"

# vm_load_modules MODULE...: each MODULE a module's name, with its parameters
# after it in the same word ("dummy_hcd num=2").
vm_load_modules() {
    for module in "$@"; do
        set -- $module
        name=$1
        shift
        busybox insmod "/modules/$name.ko" "$@" || echo "OSTREL-VM: FAIL insmod $name"
    done
}

vm_run_probe() {
    /ostrel_vm_probe
    echo "OSTREL-VM-EXIT $?"
    busybox poweroff -f
}
