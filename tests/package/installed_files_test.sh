#!/usr/bin/env bash
# The installed files as the desktop and the system read them: installs the
# build into a scratch root (DESTDIR, prefix /usr) and checks the menu entry
# (desktop-file-validate), the AppStream data (appstreamcli validate), the
# theme icons' sizes, the man pages (rendered with warnings on; ostrelctl's
# names every method and signal of the control interface), the udev rules
# (ppdev loaded when a parallel port appears, not at every boot; the relay
# boards for the seat's user and the group plugdev), the service ostreld with
# its systemd user unit (systemd-analyze verify) and man page, one version in
# the project, the Debian changelog, the AppStream releases and every
# program's --version, and that neither the
# installed nor the build tree's programs carry a RUNPATH (Qt is in the
# system's library directories, and an empty entry sends the loader to the
# current directory first), and that the programs do not link libmosquitto,
# the TLS libraries or Qt Network (a launch without MQTT does not load them).
#   installed_files_test.sh <build dir> <project version>
set -euo pipefail
build=$1
version=$2
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR="$scratch" cmake --install "$build" --prefix /usr >/dev/null
usr="$scratch/usr"

[ -x "$usr/bin/ostrel" ] || fail "no /usr/bin/ostrel"
desktop-file-validate "$usr/share/applications/org.ostrel.Ostrel.desktop" ||
    fail "desktop-file-validate"
grep -qx 'Icon=org.ostrel.Ostrel' "$usr/share/applications/org.ostrel.Ostrel.desktop" ||
    fail "the menu entry names another icon"
appstreamcli validate --no-net "$usr/share/metainfo/org.ostrel.Ostrel.metainfo.xml" ||
    fail "appstreamcli validate"

for size in 16 22 24 32 48 64 128 256; do
    icon="$usr/share/icons/hicolor/${size}x${size}/apps/org.ostrel.Ostrel.png"
    file "$icon" | grep -q "PNG image data, $size x $size," || fail "$icon: $(file -b "$icon")"
done
svg="$usr/share/icons/hicolor/scalable/apps/org.ostrel.Ostrel.svg"
grep -q 'viewBox="0 0 32 32"' "$svg" || fail "no scalable icon"

for f in ostrel.cfg ostrel.hlp; do
    cmp -s "$usr/share/ostrel/$f" "$(dirname "$0")/../../resources/$f" || fail "share/ostrel/$f"
done
[ -s "$usr/share/doc/ostrel/LICENSE" ] || fail "no licence"

man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/ostrel.1.gz" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "the man page: $man_warnings"
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$usr/share/man/man1/ostrel.1.gz" 2>/dev/null | col -b)
for text in "--settings FILE" "--port DEVICE" "--help" "--version" "EXIT STATUS" "lp" \
    "~/.config/ostrel/ostrel.cfg" "--list-ports" "70-ostrel-parport.rules" \
    "70-ostrel-usbrelay.rules" "ostrelctl(1)"; do
    grep -qF -- "$text" <<<"$page" || fail "the man page does not mention $text"
done

[ ! -e "$usr/lib/modules-load.d" ] || fail "a modules-load file loads drivers at every boot"
parport_rules="$usr/lib/udev/rules.d/70-ostrel-parport.rules"
grep -qx 'ACTION=="add", SUBSYSTEM=="parport", ENV{DEVTYPE}=="parport", KERNEL=="parport\[0-9\]\*", RUN{builtin}+="kmod load ppdev"' \
    "$parport_rules" || fail "ppdev is not loaded when a parallel port appears"
[ "$(grep -c 'kmod load' "$parport_rules")" = 1 ] || fail "the parallel-port rule loads more than ppdev"
grep -qx 'SUBSYSTEM=="hidraw", KERNELS=="????:16C0:05DF\.\*", TAG+="uaccess", GROUP="plugdev", MODE="0660"' \
    "$usr/lib/udev/rules.d/70-ostrel-usbrelay.rules" || fail "no udev rule for the relay boards"
grep -q '^SUBSYSTEM=="ppdev", KERNEL=="parport\[0-9\]\*", TAG+="uaccess"$' \
    "$parport_rules" || fail "no udev rule for the parallel ports"
for rules in "$usr"/lib/udev/rules.d/*.rules; do
    if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
        udevadm verify "$rules" || fail "udevadm verify $rules"
    fi
done

# The AppStream data: the programs, the boards' USB modaliases, the releases,
# every kind of hardware.
metainfo="$usr/share/metainfo/org.ostrel.Ostrel.metainfo.xml"
for text in '<binary>ostrel</binary>' '<binary>ostrelctl</binary>' '<binary>ostreld</binary>' \
    '<modalias>usb:v16C0p05DF*</modalias>' '<modalias>usb:v10C4pEA90*</modalias>' \
    '<release version="1.0"' 'relay board' 'ostrelctl' 'parallel port' 'GPIO chip' 'CP2112' \
    'FTDI' 'simulated port'; do
    grep -qF -- "$text" "$metainfo" || fail "the AppStream data lacks $text"
done

# One version: the project's, the Debian changelog's, the latest AppStream
# release's, and what every program says.
changelog_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -SVersion)
[ "$changelog_version" = "$version" ] ||
    fail "debian/changelog says $changelog_version, the project $version"
latest=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | sed 's/.*"\(.*\)"/\1/')
[ "$latest" = "$version" ] || fail "the latest AppStream release is $latest, the project $version"
for program in ostrel ostreld ostrelctl; do
    said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/$program" --version 2>&1) ||
        fail "$program --version failed: $said"
    [ "$said" = "$program $version" ] || fail "$program --version says '$said', not '$program $version'"
done
grep -qx 'StartupWMClass=ostrel' "$usr/share/applications/org.ostrel.Ostrel.desktop" ||
    fail "the menu entry names no window class"
grep -q '^SUBSYSTEM=="gpio", KERNEL=="gpiochip\[0-9\]\*", KERNELS=="????:10C4:EA90\.\*", TAG+="uaccess"$' \
    "$usr/lib/udev/rules.d/70-ostrel-gpio.rules" || fail "no udev rule for the CP2112's GPIO chip"
[ "$(grep -vc '^#\|^$' "$usr/lib/udev/rules.d/70-ostrel-gpio.rules")" = 1 ] ||
    fail "the GPIO rule must match the CP2112's chip alone"
[ -x "$usr/bin/ostreld" ] || fail "no /usr/bin/ostreld"
unit="$usr/lib/systemd/user/ostreld.service"
[ -f "$unit" ] || fail "no user unit lib/systemd/user/ostreld.service"
grep -qx 'ExecStart=/usr/bin/ostreld' "$unit" || fail "the unit names $(grep ExecStart "$unit")"
# systemd checks the program and the man page the unit names: the same unit
# with the program where it was installed to, the man pages from there too.
runtime=$(mktemp -d -p "$scratch")
chmod 700 "$runtime"
sed "s|^ExecStart=/usr/bin/ostreld$|ExecStart=$usr/bin/ostreld|" "$unit" >"$runtime/ostreld.service"
said=$(MANPATH="$usr/share/man" XDG_RUNTIME_DIR=$runtime \
    systemd-analyze --user verify "$runtime/ostreld.service" 2>&1) || fail "unit: $said"
[ -z "$said" ] || fail "systemd-analyze verify says: $said"
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/ostreld.1.gz" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "the service's man page: $man_warnings"
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$usr/share/man/man1/ostreld.1.gz" 2>/dev/null | col -b)
for text in "--settings FILE" "--port DEVICE" SIGHUP SIGTERM "loginctl enable-linger" \
    "EXIT STATUS"; do
    grep -qF -- "$text" <<<"$page" || fail "the service's man page does not mention $text"
done
# The service's man page names every kind of port; ostrelctl's every method
# and signal of the control interface, and the service.
for text in "/dev/parportN" "/dev/hidrawN" "usbrelay:SERIAL" "gpio:CHIP" "ftdi:SERIAL" "simulated" \
    "CP2112" "plugdev" "70-ostrel-parport.rules" "70-ostrel-usbrelay.rules" "70-ostrel-gpio.rules"; do
    grep -qF -- "$text" <<<"$page" || fail "the service's man page does not mention $text"
done
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/ostrelctl.1.gz" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "the client's man page: $man_warnings"
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --nh --nj -l "$usr/share/man/man1/ostrelctl.1.gz" 2>/dev/null | col -b)
members=$(sed -n 's/^ *<\(method\|signal\) name="\([A-Za-z]*\)".*/\2/p' \
    "$source_dir/control/org.ostrel.Ostrel.Control.xml")
[ "$(wc -w <<<"$members")" -ge 10 ] || fail "the interface lists only: $members"
for member in $members; do
    grep -qF -- "$member(" <<<"$page" || fail "ostrelctl(1) does not name $member of the control interface"
done
grep -qF "ostreld(1)" <<<"$(sed -n '/^SEE ALSO/,$p' <<<"$page")" || fail "ostrelctl(1) does not refer to ostreld(1)"
for program in "$usr/bin/ostrel" "$usr/bin/ostrelctl" "$usr/bin/ostreld" "$build/app/ostrel" \
    "$build/ctl/ostrelctl" "$build/service/ostreld"; do
    paths=$(readelf -d "$program" | grep -E '\((RPATH|RUNPATH)\)' || true)
    [ -z "$paths" ] || fail "$program carries $paths"
done
for program in "$usr/bin/ostrel" "$usr/bin/ostreld" "$build/app/ostrel" "$build/service/ostreld"; do
    needed=$(readelf -d "$program" | grep -E '\(NEEDED\).*\[(libmosquitto|libssl|libcrypto|libQt6Network)\.' ||
        true)
    [ -z "$needed" ] || fail "$program needs $needed"
done
echo "PASS"
