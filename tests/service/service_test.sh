#!/bin/sh
# ostreld as a user runs it, on a private session bus (run under
# dbus-run-session) and without a display: --help, --version and a bad
# command line; the start-up at launch and the readiness notice systemd
# waits for; ostrelctl working the lines; SIGHUP and the Reload method
# rereading the settings; SIGTERM and SIGINT releasing a held or pulsing bit
# and keeping the other lines; a run-time error's line and status; no
# window-system library in the process; and the port lock against a running
# ostrel window and against a second ostreld.
#   service_test.sh <ostreld> <ostrel> <ostrelctl> <notify_listener>
set -eu
service=$1
window=$2
ctl=$3
listener=$4
probe=$5

. "$(dirname "$0")/../support/program_runs.sh"

# Every program of the test shares one runtime directory: one simulated port.
mkdir -p "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
unset DISPLAY WAYLAND_DISPLAY
register() {
    od -An -tu1 "$work/run/ostrel/port-888" | tr -d ' \n'
}

# Waits until `condition` holds, up to 10 s.
until_true() {
    tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        [ "$tries" -le 200 ] || fail "never: $1"
        sleep 0.05
    done
}

# start <name> [program]: the program in its own directory with toggle,
# momentary, latched, switch group 1 (bits 3, 4), none, switch group 2 (bits
# 6, 7); up once it answers on the bus.
start() {
    exe=${2:-$service}
    dir="$work/$1"
    mkdir -p "$dir"
    [ -e "$dir/ostrel.cfg" ] || settings 888 1 2 3 4 4 0 5 5 >"$dir/ostrel.cfg"
    (cd "$dir" && exec "$exe" >"$dir/out" 2>"$dir/err") &
    pid=$!
    pids="$pids $pid"
    eval "pid_$1=$pid"
    until_true "\"\$ctl\" get >/dev/null 2>&1 || ! kill -0 $pid 2>/dev/null"
    kill -0 "$pid" 2>/dev/null || fail "$1 ended: $(cat "$dir/err")"
}

# ended <name>: waits for the program's end; its status in $status.
ended() {
    eval "p=\$pid_$1"
    status=0
    wait "$p" || status=$?
}

# --- The command line, answered without a bus or a port.
"$service" --version >"$work/version"
[ "$(cat "$work/version")" = "ostreld 1.1" ] || fail "--version: $(cat "$work/version")"
"$service" --help >"$work/help"
grep -q '^Usage: ostreld \[options\]$' "$work/help" || fail "--help: $(cat "$work/help")"
grep -q -- '--settings <FILE>' "$work/help" || fail "--help names no --settings"
grep -q 'SIGHUP' "$work/help" || fail "--help says nothing of SIGHUP"
status=0
"$service" --platform offscreen 2>"$work/bad" || status=$?
[ "$status" = 2 ] || fail "a Qt window option is refused with 2, not $status"
grep -q "^ostreld: unknown option --platform" "$work/bad" || fail "bad option: $(cat "$work/bad")"

# --- Start-up at launch: all lines low, then the first member of each group
# high (bits 3 and 6), whatever the register held; the ready notice after it.
mkdir -p "$work/run/ostrel"
chmod 700 "$work/run/ostrel"
printf '\377' >"$work/run/ostrel/port-888"
"$listener" "$work/notify" 1 10000 >"$work/notices" &
listen=$!
until_true "[ -S \"$work/notify\" ]"
NOTIFY_SOCKET="$work/notify" start one
wait "$listen" || fail "no readiness notice"
[ "$(cat "$work/notices")" = "READY=1;STATUS=driving simulated port 888" ] ||
    fail "the notice: $(cat "$work/notices")"
[ "$(register)" = 72 ] || fail "start-up left $(register), not bits 3 and 6 (72)"
[ "$("$ctl" get | cut -f4 | tr -d '\n')" = 00010010 ] || fail "get: $("$ctl" get)"

# No window system in the process: no Qt Gui or Widgets, no X or Wayland
# library mapped (it runs on a machine without them).
maps=$(grep -E 'libQt6(Gui|Widgets)|libX11|libxcb|libwayland|libGL' "/proc/$pid_one/maps" || true)
[ -z "$maps" ] || fail "ostreld maps window-system libraries: $maps"

# --- ostrelctl works the lines as with ostrel.
"$ctl" click 0
"$ctl" click 4
[ "$(register)" = 81 ] || fail "click 0 and the group click 4 left $(register), not 81"

# --- SIGHUP rereads the settings and runs the start-up again: bit 0 now in
# group 1 with bit 4; the toggled line drops.
settings 888 4 2 3 1 4 0 5 5 >"$work/one/ostrel.cfg"
kill -HUP "$pid_one"
until_true '[ "$(register)" = 65 ]'
[ "$("$ctl" get | sed -n 1p | cut -f3)" = 4 ] || fail "the reload did not reread bit 0's mode"
kill -0 "$pid_one" || fail "SIGHUP ended the service"
# The interface's Reload does the same, and replies when done.
"$ctl" click 3
[ "$(register)" = 73 ] || fail "toggle on bit 3 left $(register)"
dbus-send --session --print-reply --dest=org.ostrel.Ostrel.simulated888 /org/ostrel/Ostrel \
    org.ostrel.Ostrel.Control.Reload >/dev/null || fail "Reload failed"
[ "$(register)" = 65 ] || fail "Reload left $(register), not 65"

# --- SIGTERM with a bit held by a Press: it is released, the other lines keep
# their levels (the toggled bit 3, the groups), status 0.
"$ctl" click 3
"$ctl" press 1
[ "$(register)" = 75 ] || fail "press 1 left $(register), not 75"
kill -TERM "$pid_one"
ended one
[ "$status" = 0 ] || fail "SIGTERM ended it with $status: $(cat "$work/one/err")"
[ "$(register)" = 73 ] || fail "after SIGTERM the register is $(register), not 73"

# --- SIGINT with a pulse in progress on the latched bit 2: released at once.
start two
"$ctl" pulse 2 20000 2>/dev/null &
pulse=$!
until_true '[ "$(register)" = 76 ]'
kill -INT "$pid_two"
ended two
wait "$pulse" 2>/dev/null || true
[ "$status" = 0 ] || fail "SIGINT ended it with $status: $(cat "$work/two/err")"
[ "$(register)" = 72 ] || fail "after SIGINT during a pulse the register is $(register), not 72"

# --- A run-time error: one line on standard error, status 1.
status=0
"$service" --settings "$work/absent.cfg" 2>"$work/absent" || status=$?
[ "$status" = 1 ] || fail "a missing settings file ended it with $status"
grep -q "^ostreld: Run-time error '53': File not found: .*absent.cfg" "$work/absent" ||
    fail "the error line: $(cat "$work/absent")"
mkdir -p "$work/short"
printf '888\r\nNone\r\n' >"$work/short/ostrel.cfg"
status=0
(cd "$work/short" && "$service" 2>"$work/short/err") || status=$?
[ "$status" = 1 ] || fail "a short settings file ended it with $status"
grep -q "^ostreld: Run-time error '62': Input past end of file" "$work/short/err" ||
    fail "the error line: $(cat "$work/short/err")"

# --- Two programs never drive one port: a second ostreld on the port the
# first drives says which program holds it and ends with 1, touching nothing.
start three
"$ctl" click 0
before=$(register)
status=0
(cd "$work/three" && "$service" 2>"$work/second") || status=$?
[ "$status" = 1 ] || fail "the second ostreld ended with $status"
grep -q "^ostreld: Run-time error '68': Device unavailable: simulated port 888 (.*) is in use by ostreld (pid $pid_three)" \
    "$work/second" || fail "the second ostreld said: $(cat "$work/second")"
[ "$(register)" = "$before" ] || fail "the second ostreld changed the register"
"$ctl" click 0
[ "$(register)" = 72 ] || fail "the first ostreld no longer drives the port"
# A window that comes second: its error box (answered by the probe) names
# ostreld, and it ends with 1.
status=0
(cd "$work/three" && "$probe" >"$work/window-second" 2>&1) || status=$?
[ "$status" = 1 ] || fail "a window beside ostreld ended with $status"
grep -q "is in use by ostreld (pid $pid_three)" "$work/window-second" ||
    fail "a window beside ostreld said: $(cat "$work/window-second")"
grep -q "^Run-time error '68':" "$work/window-second" || fail "no error box: $(cat "$work/window-second")"
[ "$(register)" = 72 ] || fail "a window beside ostreld changed the register"
# ostreld has no window to bring forward when asked ...
status=0
dbus-send --session --print-reply --dest=org.ostrel.Ostrel.simulated888 /org/ostrel/Ostrel \
    org.ostrel.Ostrel.Control.Activate >/dev/null 2>"$work/activate" || status=$?
[ "$status" != 0 ] || fail "Activate succeeded in ostreld"
grep -q "NotSupported" "$work/activate" || fail "Activate said: $(cat "$work/activate")"
# ... so a second launch of ostrel there does not end as if it had: it starts
# on its own and is told the port is ostreld's (its error box waits for a user).
(cd "$work/three" && exec "$window" >"$work/launch-beside" 2>&1) &
launch=$!
until_true "grep -q 'Run-time error' \"$work/launch-beside\" || ! kill -0 $launch 2>/dev/null"
kill "$launch" 2>/dev/null || true
wait "$launch" 2>/dev/null || true
grep -q "is in use by ostreld (pid $pid_three)" "$work/launch-beside" ||
    fail "ostrel launched beside ostreld said: $(cat "$work/launch-beside")"
[ "$(register)" = 72 ] || fail "ostrel launched beside ostreld changed the register"
kill -TERM "$pid_three"
ended three

# ... and against a running window: ostrel holds the port, ostreld is refused.
start window "$window"
before=$(register)
status=0
(cd "$work/window" && "$service" 2>"$work/beside") || status=$?
[ "$status" = 1 ] || fail "ostreld beside a window ended with $status"
grep -q "is in use by ostrel (pid $pid_window)" "$work/beside" ||
    fail "ostreld beside a window said: $(cat "$work/beside")"
[ "$(register)" = "$before" ] || fail "ostreld beside a window changed the register"
"$ctl" click 0 || fail "the window no longer answers"
kill -TERM "$pid_window"
ended window
[ "$status" = 0 ] || fail "the window ended with $status"

# Once the window has let go, the service drives the port again.
start four
kill -TERM "$pid_four"
ended four
[ "$status" = 0 ] || fail "the last ostreld ended with $status: $(cat "$work/four/err")"
echo PASS
