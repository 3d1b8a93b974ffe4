#!/bin/sh
# A run-time error while a line is held or pulsing ends neither program with
# the line high. Each case starts ostreld or the ostrel window on the
# simulated port, raises the momentary line 1 by a press or a pulse over the
# bus, makes the settings file bad (too short) and has the program reread it
# (SIGHUP, or the interface's Reload). ostreld ends with status 1; the window
# shows its error box, where a SIGTERM then ends it with status 1. In every
# case line 1 is low from the error on, and the other lines keep their
# levels. Run under dbus-run-session with QT_QPA_PLATFORM=offscreen.
#   held_line_error_test.sh <ostreld> <ostrel> <ostrelctl>
set -eu
service=$1
window=$2
ctl=$3

. "$(dirname "$0")/../support/program_runs.sh"

mkdir -p "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
unset DISPLAY WAYLAND_DISPLAY

register() {
    od -An -tu1 "$work/run/ostrel/port-888" | tr -d ' \n'
}

until_true() {
    tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        [ "$tries" -le 200 ] || fail "$case: never: $1"
        sleep 0.05
    done
}

# run_case <name> <ostreld|ostrel> <press|pulse> <sighup|reload>
run_case() {
    case=$1
    dir="$work/$1"
    mkdir -p "$dir"
    # Toggle, momentary, latched, group 1 (bits 3, 4), none, group 2 (6, 7).
    settings 888 1 2 3 4 4 0 5 5 >"$dir/ostrel.cfg"
    if [ "$2" = ostreld ]; then exe=$service; else exe=$window; fi
    (cd "$dir" && exec "$exe" >"$dir/out" 2>"$dir/err") &
    pid=$!
    pids="$pids $pid"
    until_true "\"\$ctl\" get >/dev/null 2>&1 || ! kill -0 $pid 2>/dev/null"
    kill -0 "$pid" 2>/dev/null || fail "$case: $2 ended: $(cat "$dir/err")"
    "$ctl" click 0
    [ "$(register)" = 73 ] || fail "$case: the start-up and click 0 left $(register), not 73"

    if [ "$3" = press ]; then
        "$ctl" press 1
    else
        "$ctl" pulse 1 3000 >/dev/null 2>&1 &
    fi
    until_true '[ "$(register)" = 75 ]'

    printf '888\r\nNone\r\n' >"$dir/ostrel.cfg"
    if [ "$4" = sighup ]; then
        kill -HUP "$pid"
    else
        dbus-send --session --print-reply --dest=org.ostrel.Ostrel.simulated888 /org/ostrel/Ostrel \
            org.ostrel.Ostrel.Control.Reload >/dev/null 2>&1 || true
    fi
    until_true "grep -q \"Run-time error '62'\" \"$dir/err\""
    if [ "$2" = ostrel ]; then
        # The error box is up: the line is already low, and the window waits.
        sleep 0.3
        kill -0 "$pid" 2>/dev/null || fail "$case: the window ended before its box was answered"
        [ "$(register)" = 73 ] || fail "$case: with the error box up the register is $(register), not 73"
        kill -TERM "$pid"
    fi
    status=0
    wait "$pid" || status=$?
    [ "$status" = 1 ] || fail "$case: ended with $status, not 1: $(cat "$dir/err")"
    [ "$(register)" = 73 ] || fail "$case: after the error the register is $(register), not 73"
    echo "ok: $case"
}

run_case service-pulse-sighup ostreld pulse sighup
run_case service-press-reload ostreld press reload
run_case window-pulse-reload ostrel pulse reload
run_case window-press-reload ostrel press reload
echo PASS
