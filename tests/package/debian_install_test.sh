#!/usr/bin/env bash
# The Debian packages on a fresh Debian 12. First the headless machine: the
# package ostreld alone, installed with apt-get (recommends included) into a
# new minimal Debian 12 root, brings no GUI library, X11, GL or Wayland
# library and no window program along, enables its user unit for nobody, and
# its autopkgtest (debian/tests/service: the service on the simulated port
# driven by ostrelctl) passes there as an ordinary user. Then the desktop:
# both packages installed into another fresh root, and there, as an ordinary user
# whose home holds no settings, starts the program the way the menu entry
# does (from the home directory) on an X server (Xvfb): the window must
# appear on the sample settings, which the program has copied to
# ~/.config/ostrel/ostrel.cfg; --version, --help and a bad option must give
# their documented output and exit statuses.
#
#   debian_install_test.sh <build dir>
#
# Needs root (debootstrap, chroot, mounts) and the Debian archive. The root
# is made once, with debootstrap --variant=minbase, and kept as a tarball in
# <build dir>/package-test/; every run unpacks a fresh copy. Downloaded
# packages are kept there too, so later runs need the network only for the
# package lists. OSTREL_DEBIAN_MIRROR overrides the archive.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: needs root for debootstrap and chroot"
    exit 77
fi

mirror=${OSTREL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache="$build/package-test"
tarball="$cache/debian12-minbase.tar.gz"
archives="$cache/apt-archives"
root="$cache/root"
mkdir -p "$cache" "$archives/partial"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# 1. The packages, as scripts/package builds them (their tests run in the
# test suite itself).
OSTREL_BUILD_DIR="$cache/build" "$source_dir/scripts/package" --no-check >"$cache/package.log" 2>&1 ||
    { cat "$cache/package.log" >&2; fail "scripts/package failed"; }
arch=$(dpkg --print-architecture)
deb=$(ls "$cache"/build/package/ostrel_*_"$arch".deb)
service_deb=$(ls "$cache"/build/package/ostreld_*_"$arch".deb)
echo "packages: $deb $service_deb"

# 2. The Debian 12 root, made once.
if [ ! -f "$tarball" ]; then
    echo "making the Debian 12 root (once): debootstrap --variant=minbase bookworm"
    rm -rf "$cache/bootstrap"
    debootstrap --variant=minbase bookworm "$cache/bootstrap" "$mirror" \
        >"$cache/debootstrap.log" 2>&1 ||
        { tail -n 30 "$cache/debootstrap.log" >&2; fail "debootstrap failed"; }
    tar -C "$cache/bootstrap" -czf "$tarball.new" .
    mv "$tarball.new" "$tarball"
    rm -rf "$cache/bootstrap"
fi
fresh_root() {
    rm -rf "$root"
    mkdir -p "$root"
    tar -C "$root" -xzf "$tarball"
    cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${OSTREL_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security} bookworm-security main
SOURCES
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    cp "$deb" "$service_deb" "$root/tmp/"
}
deb_name=$(basename "$deb")
service_deb_name=$(basename "$service_deb")

# 2a. The headless machine.
fresh_root
cp "$source_dir/debian/tests/service" "$root/tmp/service-test"
headless=$(cat <<'HEADLESS'
set -euo pipefail
root=$1 deb_name=$2 archives=$3
mount -t proc proc "$root/proc"
mount --bind "$archives" "$root/var/cache/apt/archives"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
in_root apt-get -o Acquire::Languages=none update -qq >/dev/null
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./$deb_name" \
    >/tmp/ostreld-apt-$$.log 2>&1 || { tail -n 30 /tmp/ostreld-apt-$$.log >&2; exit 1; }
rm -f /tmp/ostreld-apt-$$.log
installed=$(in_root dpkg-query -W -f '${Package}\n')
gui=$(grep -E '^(libqt6gui6|libqt6widgets6|libqt6opengl6|qt6-qpa-plugins|libx11-6|libxcb1|libgl1|libegl1|libglx0|libwayland-client0|libgtk-3-0|ostrel)$' <<<"$installed" || true)
[ -z "$gui" ] || { echo "FAIL: ostreld brings" $gui >&2; exit 1; }
echo "headless: $(wc -l <<<"$installed") packages installed, no GUI library among them"
in_root dpkg-query -W libmosquitto1 >/dev/null || { echo "FAIL: libmosquitto1 not recommended" >&2; exit 1; }
enabled=$(find "$root/etc/systemd/user" -name ostreld.service 2>/dev/null || true)
[ -z "$enabled" ] || { echo "FAIL: the package enabled the user unit: $enabled" >&2; exit 1; }
in_root useradd --create-home --shell /bin/sh tester
chroot --userspec="$(chroot "$root" id -u tester):$(chroot "$root" id -g tester)" "$root" \
    /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/home/tester USER=tester \
    sh /tmp/service-test
HEADLESS
)
unshare --mount --propagation private bash -c "$headless" headless "$root" "$service_deb_name" "$archives"

# 2b. The desktop.
fresh_root

# 3. An X server for the user's program; its socket is shared with the root.
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT
displayfile="$cache/display"
rm -f "$displayfile"
Xvfb -displayfd 4 -nolisten tcp -ac -screen 0 800x600x24 4>"$displayfile" 2>"$cache/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$displayfile" ] && break
    sleep 0.1
done
display=":$(head -n 1 "$displayfile")"
[ "$display" != ":" ] || fail "Xvfb did not start"

# 4. Inside the root, in a mount namespace of its own (the mounts go with it).
inside=$(cat <<'INSIDE'
set -euo pipefail
root=$1 deb_name=$2 display=$3 archives=$4 service_deb_name=$5
# The root keeps the few device nodes debootstrap made: none of the host's
# ports may be visible to the program there.
mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
mount --bind "$archives" "$root/var/cache/apt/archives"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_user() {
    chroot --userspec="$(chroot "$root" id -u tester):$(chroot "$root" id -g tester)" "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
        HOME=/home/tester USER=tester "$@"
}

echo "installing $deb_name with apt-get"
in_root apt-get -o Acquire::Languages=none update -qq >/dev/null
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./$deb_name ./$service_deb_name" \
    >/tmp/ostrel-apt-$$.log 2>&1 || { tail -n 30 /tmp/ostrel-apt-$$.log >&2; exit 1; }
rm -f /tmp/ostrel-apt-$$.log
in_root useradd --create-home --shell /bin/sh tester
[ ! -e "$root/home/tester/.config" ] || { echo "FAIL: the new home already has settings" >&2; exit 1; }

check_status() {  # what, expected, actual
    [ "$2" = "$3" ] || { echo "FAIL: $1 exited with $3, not $2" >&2; exit 1; }
}

# The documented answers, with no display at all.
set +e
version=$(as_user /usr/bin/ostrel --version 2>/dev/null); status=$?
set -e
check_status "ostrel --version" 0 "$status"
[ "$version" = "ostrel 1.1" ] || { echo "FAIL: --version printed '$version'" >&2; exit 1; }
set +e
help=$(as_user /usr/bin/ostrel --help 2>/dev/null); status=$?
set -e
check_status "ostrel --help" 0 "$status"
case "$help" in
    "Usage: ostrel [options]"*) ;;
    *) echo "FAIL: --help printed: $help" >&2; exit 1 ;;
esac
for text in "--settings <FILE>" "--port <DEVICE>" "~/.config/ostrel/ostrel.cfg"; do
    case "$help" in *"$text"*) ;; *) echo "FAIL: --help does not mention $text" >&2; exit 1 ;; esac
done
set +e
bad_out=$(as_user /usr/bin/ostrel --bogus 2>/tmp/ostrel-bad-$$); status=$?
set -e
bad_err=$(cat /tmp/ostrel-bad-$$); rm -f /tmp/ostrel-bad-$$
check_status "ostrel --bogus" 2 "$status"
[ -z "$bad_out" ] || { echo "FAIL: --bogus printed to standard output" >&2; exit 1; }
[ "$(printf '%s\n' "$bad_err" | sed -n 1p)" = "ostrel: unknown option --bogus" ] &&
    [ "$(printf '%s\n' "$bad_err" | sed -n 2p)" = "Usage: ostrel [options]" ] ||
    { echo "FAIL: --bogus said: $bad_err" >&2; exit 1; }
echo "--version, --help and --bogus answer as documented"

# The program as the menu starts it: the desktop entry's command, run from
# the home directory.
desktop="$root/usr/share/applications/org.ostrel.Ostrel.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ *%[fFuUdDnNickvm]//g')
[ -n "$exec_line" ] || { echo "FAIL: the desktop entry has no Exec line" >&2; exit 1; }
as_user sh -c "cd && DISPLAY=$display exec $exec_line" >/tmp/ostrel-run-$$.out 2>/tmp/ostrel-run-$$.err &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
id=""
for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended: $(cat /tmp/ostrel-run-$$.err)" >&2; exit 1; }
    id=$(DISPLAY=$display xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Ostrel Rel\. 1\.0 Dec 06.*/\1/p' | head -n 1)
    [ -n "$id" ] && DISPLAY=$display xwininfo -id "$id" | grep -q IsViewable && break
    id=""
    sleep 0.1
done
[ -n "$id" ] || { echo "FAIL: no main window appeared: $(cat /tmp/ostrel-run-$$.err)" >&2; exit 1; }
title=$(DISPLAY=$display xprop -id "$id" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
[ "$title" = "Ostrel Rel. 1.0 Dec 06 - simulated port 888" ] ||
    { echo "FAIL: the window is titled '$title'" >&2; exit 1; }
echo "window: $title"

cfg="$root/home/tester/.config/ostrel/ostrel.cfg"
[ -f "$cfg" ] || { echo "FAIL: ~/.config/ostrel/ostrel.cfg was not made" >&2; exit 1; }
cmp -s "$cfg" "$root/usr/share/ostrel/ostrel.cfg" ||
    { echo "FAIL: ~/.config/ostrel/ostrel.cfg is not the sample" >&2; exit 1; }
uid=$(chroot "$root" id -u tester)
[ "$(stat -c '%u %a' "$cfg")" = "$uid 644" ] ||
    { echo "FAIL: the copy is $(stat -c '%u %a' "$cfg"), not the user's with 644" >&2; exit 1; }
grep -q "/usr/share/ostrel/ostrel.cfg" /tmp/ostrel-run-$$.err ||
    { echo "FAIL: the copy was not reported: $(cat /tmp/ostrel-run-$$.err)" >&2; exit 1; }
echo "seeded: $(grep "copied the sample" /tmp/ostrel-run-$$.err)"

# The start-up ran on those settings: in the sample, bits 3 and 4 form switch
# group 1, so its first member is the one high line.
register="$root/tmp/ostrel-$uid/port-888"
for _ in $(seq 50); do
    [ -s "$register" ] && break
    sleep 0.1
done
byte=$(od -An -tx1 "$register" | tr -d ' \n')
[ "$byte" = "08" ] || { echo "FAIL: the data register is '$byte', not 08" >&2; exit 1; }
echo "data register after the start-up: 0x$byte"
kill "$pid"
wait "$pid" 2>/dev/null || true
rm -f /tmp/ostrel-run-$$.*
INSIDE
)
unshare --mount --propagation private bash -c "$inside" inside "$root" "$deb_name" "$display" "$archives" \
    "$service_deb_name"
rm -rf "$root"
echo "PASS"
