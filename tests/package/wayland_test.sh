#!/usr/bin/env bash
# The program as a native Wayland client, under weston.
#   wayland_test.sh headless <ostrel> <sample ostrel.cfg>
#       weston's headless backend: with only WAYLAND_DISPLAY to go by (no X
#       display, no platform chosen), the program's main window maps as a
#       Wayland toplevel (titled, its application id org.ostrel.Ostrel,
#       configured, a buffer attached and committed) and its start-up drives
#       the simulated port.
#   wayland_test.sh activation <program_probe> <sample ostrel.cfg>
#       weston's X11 backend on the Xvfb this runs under (the headless backend
#       has no seat, so nothing there is ever activated): the probe's round
#       trip through the about window shows that the compositor's activation
#       of the main window runs the start-up again, as on X11.
set -euo pipefail
mode=$1
work=$(mktemp -d)
weston_pid=""
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/weston.log" ] && tail -n 20 "$work/weston.log" >&2
    exit 1
}

mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
start_weston() {  # backend, extra options...
    local backend=$1
    shift
    weston --backend="$backend" --socket=ostrel-test --idle-time=0 "$@" >"$work/weston.log" 2>&1 &
    weston_pid=$!
    for _ in $(seq 100); do
        [ -S "$XDG_RUNTIME_DIR/ostrel-test" ] && return 0
        kill -0 "$weston_pid" 2>/dev/null || fail "weston did not start"
        sleep 0.1
    done
    fail "weston made no socket"
}

case "$mode" in
headless)
    program=$2
    sample=$3
    start_weston headless-backend.so
    mkdir "$work/home"
    cp "$sample" "$work/home/ostrel.cfg"
    cd "$work/home"
    env -u DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE WAYLAND_DISPLAY=ostrel-test \
        WAYLAND_DEBUG=client "$program" --port simulated >"$work/out" 2>"$work/log" &
    program_pid=$!
    register="$XDG_RUNTIME_DIR/ostrel/port-888"
    for _ in $(seq 300); do
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended: $(grep -v '^\[' "$work/log")"
        if grep -q 'xdg_toplevel@[0-9]*\.set_title("Ostrel Rel\. 1\.0 Dec 06 - simulated port 888")' "$work/log" &&
            grep -q 'xdg_surface@[0-9]*\.ack_configure' "$work/log" &&
            grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' "$work/log" &&
            [ -s "$register" ]; then
            break
        fi
        sleep 0.1
    done
    grep -q 'xdg_toplevel@[0-9]*\.set_title("Ostrel Rel\. 1\.0 Dec 06 - simulated port 888")' "$work/log" ||
        fail "no Wayland toplevel titled for the main window"
    # The application id the desktop file and the shell's icon lookup use.
    grep -q 'xdg_toplevel@[0-9]*\.set_app_id("org\.ostrel\.Ostrel")' "$work/log" ||
        fail "the toplevel's application id is not org.ostrel.Ostrel"
    # Mapped: a buffer attached and committed after the first configure was acknowledged.
    sed -n '/ack_configure/,$p' "$work/log" | grep -q 'attach(wl_buffer@' ||
        fail "no buffer attached after the configure"
    sed -n '/ack_configure/,$p' "$work/log" | sed -n '/attach(wl_buffer@/,$p' | grep -q 'commit()' ||
        fail "the buffer was never committed"
    # The sample puts bits 3 and 4 in switch group 1: the start-up raises bit 3.
    byte=$(od -An -tx1 "$register" | tr -d ' \n')
    [ "$byte" = "08" ] || fail "the data register is '$byte', not 08"
    echo "PASS: mapped as a Wayland toplevel; data register 0x$byte after the start-up"
    ;;
activation)
    probe=$2
    [ -n "${DISPLAY:-}" ] || fail "run under xvfb-run: weston's X11 backend needs an X server"
    start_weston x11-backend.so --use-pixman --width=800 --height=600
    # Under the sanitizers (scripts/sanitize) leak checking is off for this
    # run alone: Qt's Wayland plugin leaves libwayland-client objects behind
    # at exit, some allocated from the plugin, which is unloaded before the
    # check, so no suppression can name them. Every other check stays on.
    asan_options="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    set +e
    env -u DISPLAY ASAN_OPTIONS="$asan_options" QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=ostrel-test WAYLAND_DEBUG=client \
        "$probe" about-round-trip "$3" >"$work/out" 2>"$work/log"
    status=$?
    set -e
    cat "$work/out"
    [ "$status" -eq 0 ] || fail "the probe ended with $status"
    grep -q 'wl_keyboard@[0-9]*\.enter' "$work/log" || fail "the compositor gave no keyboard focus"
    grep -qx "main active again, bit 0 dropped" "$work/out" || fail "no start-up on the return"
    echo "PASS: activation by the compositor runs the start-up"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
