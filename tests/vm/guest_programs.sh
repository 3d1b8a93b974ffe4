# Bringing dynamically linked programs into a test virtual machine's root
# (sourced by run_vm_test.sh; any VM test can use it):
#
#   vm_add_libraries ROOT BINARY      the shared libraries BINARY needs, at their own paths
#   vm_add_programs ROOT PROGRAM...   each PROGRAM as ROOT/bin/NAME with its libraries; for a
#                                     Qt GUI program also Qt's offscreen platform plugin, and
#                                     dbus-daemon with its session configuration and a machine id,
#                                     so that the guest can run the program on a private session
#                                     bus without a display
#
# The libraries keep their paths, so Qt finds its plugins where it was built
# to look for them.

vm_add_libraries() {
    local root=$1 binary=$2 library
    ldd "$binary" >/dev/null 2>&1 || return 0  # linked statically
    for library in $(ldd "$binary" | grep -o '/[^ ]*'); do
        [ -e "$root$library" ] && continue
        mkdir -p "$root$(dirname "$library")"
        cp -L "$library" "$root$library"
    done
}

vm_add_programs() {
    local root=$1 program plugins plugin
    shift
    mkdir -p "$root/bin" "$root/etc" "$root/tmp"
    for program in "$@"; do
        [ -x "$program" ] || { echo "no program $program to bring into the guest" >&2; return 1; }
        cp "$program" "$root/bin/$(basename "$program")"
        vm_add_libraries "$root" "$program"
        if ldd "$program" 2>/dev/null | grep -q 'libQt6Gui'; then
            plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null ||
                echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
            plugin="$plugins/platforms/libqoffscreen.so"
            [ -f "$plugin" ] || { echo "no Qt offscreen plugin at $plugin" >&2; return 1; }
            mkdir -p "$root$(dirname "$plugin")"
            cp -L "$plugin" "$root$plugin"
            vm_add_libraries "$root" "$plugin"
        fi
        if ldd "$program" 2>/dev/null | grep -q 'libQt6DBus\|libdbus-1'; then
            command -v dbus-daemon >/dev/null ||
                { echo "dbus-daemon is missing (package dbus-daemon)" >&2; return 1; }
            cp "$(command -v dbus-daemon)" "$root/bin/dbus-daemon"
            vm_add_libraries "$root" "$(command -v dbus-daemon)"
            mkdir -p "$root/usr/share/dbus-1"
            cp /usr/share/dbus-1/session.conf "$root/usr/share/dbus-1/"
            echo 0123456789abcdef0123456789abcdef >"$root/etc/machine-id"
            echo "root:x:0:0:root:/tmp:/bin/sh" >"$root/etc/passwd"
            echo "root:x:0:" >"$root/etc/group"
        fi
    done
}
