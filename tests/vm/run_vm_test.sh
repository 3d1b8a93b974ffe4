#!/usr/bin/env bash
# Boots a small Linux virtual machine on an emulated PC whose first parallel
# port is at 0x378, loads the kernel modules the test needs (by default
# parport, parport_pc, ppdev and lp) and runs the static probe program in it
# through the guest's /init (by default init.sh). Passes only when the guest
# reports that every check passed; a guest that hangs is stopped and fails.
#
#   run_vm_test.sh PROBE CACHE_DIR WORK_DIR [INIT MODULE...]
#
# MODULE is a module's path without .ko below the kernel's drivers/
# ("char/ppdev") or, for the few outside it, below kernel/
# ("fs/configfs/configfs"); /init finds the modules in /modules/NAME.ko and
# loads them.
# The kernel is Debian's current amd64 image (the package linux-image-amd64
# depends on), fetched with apt-get download into CACHE_DIR once per version
# (again only when a test asks for a module not yet cached) and never
# installed. OSTREL_VM_ACCEL=kvm|tcg|auto (default auto: KVM when it boots
# the guest, TCG otherwise). OSTREL_VM_PROGRAMS="PROGRAM..." brings those
# dynamically linked programs into the guest's /bin with what they need to
# run there (guest_programs.sh), and gives the guest more memory for them.
set -euo pipefail

probe=$1
cache=$2
work=$3
here="$(cd "$(dirname "$0")" && pwd)"
init="${4:-$here/init.sh}"
if [ $# -gt 4 ]; then
    modules=("${@:5}")
else
    modules=(parport/parport parport/parport_pc char/ppdev char/lp)
fi
name=$(basename "$probe")
accel="${OSTREL_VM_ACCEL:-auto}"

fail() {
    echo "VM test of $name FAILED: $*" >&2
    exit 1
}

command -v qemu-system-x86_64 >/dev/null || fail "qemu-system-x86_64 is missing (package qemu-system-x86)"
command -v cpio >/dev/null || fail "cpio is missing (package cpio)"
busybox=/bin/busybox
[ -x "$busybox" ] || fail "$busybox is missing (package busybox-static)"
if ldd "$busybox" >/dev/null 2>&1; then
    fail "$busybox is linked dynamically; the guest needs the static one (package busybox-static)"
fi
[ -x "$probe" ] || fail "probe program $probe is missing"

# --- the kernel and the modules, cached per version ------------------------
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }') || true
[ -n "$package" ] || fail "apt-cache cannot tell which kernel linux-image-amd64 depends on"
kernel="$cache/$package"
mkdir -p "$cache"
missing() {
    [ -f "$kernel/complete" ] || return 0
    local module
    for module in "${modules[@]}"; do
        [ -f "$kernel/modules/$(basename "$module").ko" ] || return 0
    done
    return 1
}
exec 9>"$cache/lock"
flock 9  # tests running at once share the cache
if missing; then
    echo "Fetching $package into $cache"
    rm -rf "$kernel/download" "$kernel/tree"
    mkdir -p "$kernel/download" "$kernel/tree" "$kernel/modules"
    if ! (cd "$kernel/download" && apt-get download "$package") >"$kernel/download.log" 2>&1; then
        cat "$kernel/download.log" >&2
        fail "cannot download $package (no network or stale package lists?)"
    fi
    deb=$(ls "$kernel"/download/*.deb)
    wanted=$(printf '%s|' "${modules[@]}")
    members=$(dpkg-deb --fsys-tarfile "$deb" | tar -t |
        grep -E "/boot/vmlinuz-|/kernel/(drivers/)?(${wanted%|})\.ko(\.xz|\.zst|\.gz)?\$") ||
        fail "$package holds no kernel or none of the modules ${modules[*]}"
    # shellcheck disable=SC2086 # one member per word
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel/tree" $members
    find "$kernel/tree" -path '*/boot/vmlinuz-*' -exec cp {} "$kernel/vmlinuz" \;
    for module in "${modules[@]}"; do
        module=$(basename "$module")
        file=$(find "$kernel/tree" -regex ".*/$module\.ko\(\.xz\|\.zst\|\.gz\)?" | head -n 1)
        [ -n "$file" ] || fail "$package has no $module module"
        # busybox insmod does not decompress.
        case "$file" in
            *.xz) xz -dc "$file" >"$kernel/modules/$module.ko" ;;
            *.zst) zstd -qdc "$file" >"$kernel/modules/$module.ko" ;;
            *.gz) gzip -dc "$file" >"$kernel/modules/$module.ko" ;;
            *) cp "$file" "$kernel/modules/$module.ko" ;;
        esac
    done
    [ -f "$kernel/vmlinuz" ] || fail "$package has no kernel image"
    rm -rf "$kernel/download" "$kernel/tree"
    touch "$kernel/complete"
fi
flock -u 9

# --- the initramfs ---------------------------------------------------------
rm -rf "$work"
mkdir -p "$work/root/bin" "$work/root/modules" "$work/root/proc" "$work/root/sys" \
    "$work/root/dev" "$work/root/tmp"
cp "$busybox" "$work/root/bin/busybox"
for module in "${modules[@]}"; do
    cp "$kernel/modules/$(basename "$module").ko" "$work/root/modules/"
done
cp "$probe" "$work/root/ostrel_vm_probe"
# shellcheck source=guest_programs.sh
. "$here/guest_programs.sh"
# A dynamically linked probe (a benchmark) takes its libraries along.
vm_add_libraries "$work/root" "$probe"
memory=256
if [ -n "${OSTREL_VM_PROGRAMS:-}" ]; then
    # shellcheck disable=SC2086 # one program per word
    vm_add_programs "$work/root" $OSTREL_VM_PROGRAMS || fail "cannot bring $OSTREL_VM_PROGRAMS"
    memory=1024
fi
cp "$init" "$work/root/init"
# What every /init shares; it sources it from there.
cp "$here/guest_init.sh" "$work/root/guest_init.sh"
chmod 755 "$work/root/init" "$work/root/ostrel_vm_probe"
(cd "$work/root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) >"$work/initramfs.cpio"

# --- the boot --------------------------------------------------------------
log="$work/console.log"
boot() {  # boot ACCEL SECONDS [BOOT_SECONDS]
    # Runs the guest for at most SECONDS; with BOOT_SECONDS, stops it early
    # when it has not started its /init by then (a KVM that does not boot).
    # -cpu max gives the guest every instruction-set extension the host (KVM)
    # or the emulator (TCG) has: Qt's GUI libraries need more than the
    # default model offers.
    rm -f "$log"
    local status=0 pid waited=0
    timeout --kill-after=5 "$2" qemu-system-x86_64 -machine pc -accel "$1" -cpu max \
        -m "$memory" -display none -monitor none -nic none -no-reboot \
        -parallel null -serial "file:$log" \
        -kernel "$kernel/vmlinuz" -initrd "$work/initramfs.cpio" \
        -append "console=ttyS0 panic=-1 quiet" &
    pid=$!
    if [ -n "${3:-}" ]; then
        while kill -0 "$pid" 2>/dev/null && ! grep -q OSTREL-VM-BOOT "$log" 2>/dev/null; do
            if [ "$waited" -ge $(($3 * 10)) ]; then
                kill "$pid" 2>/dev/null
                break
            fi
            sleep 0.1
            waited=$((waited + 1))
        done
    fi
    wait "$pid" || status=$?
    touch "$log"
    return $status
}

verdict="$cache/kvm-verdict"
host="$(uname -r) $(qemu-system-x86_64 --version | head -n 1)"
started=$(date +%s)
used=tcg
if [ "$accel" = kvm ] || { [ "$accel" = auto ] && [ -r /dev/kvm ] && [ -w /dev/kvm ] &&
    [ "$(cat "$verdict" 2>/dev/null)" != "no KVM boot on $host" ]; }; then
    used=kvm
    boot kvm 240 60 || true
    if [ "$accel" = auto ] && ! grep -q OSTREL-VM-BOOT "$log"; then
        echo "KVM did not boot the guest on this machine; using TCG (remembered in $verdict)"
        echo "no KVM boot on $host" >"$verdict"
        used=tcg
    fi
fi
if [ "$used" = tcg ]; then
    boot tcg 600 || echo "qemu ended with status $? (124: stopped after 600 s)"
fi
elapsed=$(($(date +%s) - started))

echo "---- guest console ($used, ${elapsed} s) ----"
tr -d '\r' <"$log"
echo "---- end of guest console ----"

grep -q OSTREL-VM-BOOT "$log" || fail "the guest did not boot"
grep -q "OSTREL-VM: FAIL" "$log" && fail "checks failed in the guest"
grep -q "OSTREL-VM: PASS" "$log" || fail "the probe did not finish (guest hung or crashed)"
grep -q "OSTREL-VM-EXIT 0" "$log" || fail "the probe did not exit with status 0"
echo "VM test of $name passed ($used, ${elapsed} s)"
