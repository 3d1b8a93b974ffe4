#!/usr/bin/env bash
# The installed files as the desktop and the system read them: installs the
# build into a scratch root (DESTDIR, prefix /usr) and checks the menu entry
# (desktop-file-validate), the AppStream data (appstreamcli validate), the
# theme icons' sizes, the man page (rendered with warnings on), the
# modules-load file, the relay boards' udev rule, the service ostreld with its
# systemd user unit (systemd-analyze verify) and man page, and that neither the
# installed nor the build tree's programs carry a RUNPATH (Qt is in the
# system's library directories, and an empty entry sends the loader to the
# current directory first), and that the programs do not link libmosquitto,
# the TLS libraries or Qt Network (a launch without MQTT does not load them).
#   installed_files_test.sh <build dir>
set -euo pipefail
build=$1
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
[ -s "$usr/share/doc/ostrel/copyright" ] || fail "no copyright file"

man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/ostrel.1.gz" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "the man page: $man_warnings"
page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$usr/share/man/man1/ostrel.1.gz" 2>/dev/null | col -b)
for text in "--settings FILE" "--port DEVICE" "--help" "--version" "EXIT STATUS" "lp" \
    "~/.config/ostrel/ostrel.cfg" "--list-ports" "70-ostrel-parport.rules" \
    "70-ostrel-usbrelay.rules" "ostrelctl(1)"; do
    grep -qF -- "$text" <<<"$page" || fail "the man page does not mention $text"
done

modules=$(grep -v '^#' "$usr/lib/modules-load.d/ostrel.conf")
[ "$modules" = "parport_pc
ppdev" ] || fail "modules-load file: $modules"
grep -q '^SUBSYSTEM=="hidraw", KERNELS=="????:16C0:05DF\.\*", TAG+="uaccess"$' \
    "$usr/lib/udev/rules.d/70-ostrel-usbrelay.rules" || fail "no udev rule for the relay boards"
grep -q '^SUBSYSTEM=="ppdev", KERNEL=="parport\[0-9\]\*", TAG+="uaccess"$' \
    "$usr/lib/udev/rules.d/70-ostrel-parport.rules" || fail "no udev rule for the parallel ports"
for rules in "$usr"/lib/udev/rules.d/*.rules; do
    if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
        udevadm verify "$rules" || fail "udevadm verify $rules"
    fi
done

# The AppStream data: the programs, the boards' USB modalias, the releases.
metainfo="$usr/share/metainfo/org.ostrel.Ostrel.metainfo.xml"
for text in '<binary>ostrel</binary>' '<binary>ostrelctl</binary>' \
    '<modalias>usb:v16C0p05DF*</modalias>' '<release version="1.0"' 'relay board' 'ostrelctl'; do
    grep -qF -- "$text" "$metainfo" || fail "the AppStream data lacks $text"
done
grep -qx 'StartupWMClass=ostrel' "$usr/share/applications/org.ostrel.Ostrel.desktop" ||
    fail "the menu entry names no window class"
zcat "$usr/share/doc/ostrel/changelog.gz" | dpkg-parsechangelog -l - -SVersion | grep -qx 1.0 ||
    fail "the changelog is not Debian's format"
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
