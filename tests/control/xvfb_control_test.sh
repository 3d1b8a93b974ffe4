#!/bin/sh
# The built program on an X server (run under dbus-run-session and xvfb-run)
# driven through ostrelctl and through the mouse (xdotool) on the simulated
# port: each remote action leaves the same register and indicators as the
# same mouse action; pulse raises then lowers a line; watch sees a mouse
# click; bad bits and missing instances give their statuses; two instances on
# two ports are each reached with --port; the committed introspection matches
# the running object; a run-time error during a remote call reaches the caller
# first, then the program's error box, and the program ends with status 1.
#   xvfb_control_test.sh <ostrel> <ostrelctl> <introspection_check> <interface xml>
#                        <failing_port_probe>
set -eu
program=$1
ctl=$2
check=$3
xml=$4
probe=$5

. "$(dirname "$0")/../support/program_runs.sh"

# start <name> <address> [executable]: the program in its own directory with
# toggle, momentary, latched, switch group 1 (bits 3, 4), none, switch group 2
# (bits 6, 7).
start() {
    exe=${3:-$program}
    dir="$work/$1"
    mkdir -p "$dir/run"
    chmod 700 "$dir/run"
    settings "$2" 1 2 3 4 4 0 5 5 >"$dir/ostrel.cfg"
    (cd "$dir" && XDG_RUNTIME_DIR="$dir/run" exec "$exe" >"$dir/out" 2>"$dir/err") &
    pid=$!
    pids="$pids $pid"
    eval "pid_$1=$pid"
    # Up once its name is on the bus and its window is mapped.
    tries=0
    until "$ctl" --port "simulated$2" get >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || fail "$1 ended: $(cat "$dir/err")"
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "$1 never appeared on the bus"
        sleep 0.05
    done
    id=""
    while [ -z "$id" ]; do
        id=$(xwininfo -root -tree |
            sed -n "s/^ *\(0x[0-9a-f]*\) \"Ostrel Rel\. 1\.0 Dec 06 - simulated port $2\".*/\1/p" |
            head -n 1)
        [ -n "$id" ] || sleep 0.05
    done
    eval "window_$1=$id"
    # The start-up its activation runs has come and gone: it has the focus
    # (there is no window manager), and a moment later the event is handled.
    tries=0
    until [ "$(printf '0x%x' "$(xdotool getwindowfocus)")" = "$id" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 200 ] || fail "$1 never got the focus"
        sleep 0.05
    done
    sleep 0.3
}

stop() {
    eval "kill \$pid_$1; wait \$pid_$1 2>/dev/null || true"
}

register() {
    od -An -tu1 "$work/$1/run/ostrel/port-$2" | tr -d ' \n'
}

indicators() {
    dbus-send --session --print-reply=literal --dest="org.ostrel.Ostrel.simulated$1" \
        /org/ostrel/Ostrel org.ostrel.Ostrel.Control.GetIndicators | sed 's/^ *byte //'
}

snapshot() {
    echo "$(register "$1" "$2")/$(indicators "$2")"
}

# Mouse on bit button i: its centre, below the menu bar (the client area is
# 86 pixels high; buttons at x 8 + 56 i, y 24, 49 x 25 pixels).
mouse() {
    eval "id=\$window_$1"
    height=$(xwininfo -id "$id" | sed -n 's/^ *Height: \([0-9]*\)$/\1/p')
    x=$((32 + 56 * $3))
    y=$((height - 86 + 36))
    case $2 in
        click) xdotool mousemove --window "$id" "$x" "$y" click 1 ;;
        press) xdotool mousemove --window "$id" "$x" "$y" mousedown 1 ;;
        release) xdotool mousemove --window "$id" "$x" "$y" mouseup 1 ;;
    esac
}

# Waits until the snapshot stops changing (the program has handled the event).
settle() {
    last=""
    now=$(snapshot "$1" "$2")
    while [ "$now" != "$last" ]; do
        sleep 0.15
        last=$now
        now=$(snapshot "$1" "$2")
    done
    echo "$now"
}

# --- The same actions by mouse and by ostrelctl, step by step. The mouse
# clicks a momentary bit as press and release, which is what ostrelctl does.
steps="click:0 press:1 release:1 press:2 release:2 press:2 release:2 click:4 click:3 click:3
click:5 click:0 click:1"
start mouse 888
mouse_log=""
for step in $steps; do
    mouse mouse "${step%:*}" "${step#*:}"
    mouse_log="$mouse_log $step=$(settle mouse 888)"
done
stop mouse

start remote 888
remote_log=""
for step in $steps; do
    "$ctl" "${step%:*}" "${step#*:}" || fail "ostrelctl $step: status $?"
    remote_log="$remote_log $step=$(snapshot remote 888)"
done
[ "$mouse_log" = "$remote_log" ] || fail "mouse and ostrelctl differ:
  mouse: $mouse_log
  ctl:   $remote_log"
# What the table shows (register/indicators): toggle on; momentary high while
# pressed; latched lit for good; the group moves to bit 4, then back to 3.
# Start-up: the first members of both groups high (bits 3 and 6), 72/72.
expected=" click:0=73/73 press:1=75/75 release:1=73/73 press:2=77/77 release:2=73/77
press:2=73/77 release:2=73/77 click:4=81/85 click:3=73/77 click:3=73/77 click:5=73/77
click:0=72/76 click:1=72/76"
[ "$remote_log" = "$(echo "$expected" | tr '\n' ' ' | sed 's/ $//')" ] ||
    fail "unexpected table: $remote_log"

# Bits 6 and 7 (no button) follow the group rule through ostrelctl.
"$ctl" click 7
[ "$(snapshot remote 888)" = "136/140" ] || fail "click 7: $(snapshot remote 888)"

# --- pulse on the momentary bit raises the line, then lowers it.
"$ctl" watch >"$work/pulse-watch" &
watch=$!
pids="$pids $watch"
sleep 0.3
"$ctl" pulse 1 600 &
pulse=$!
high=0
tries=0
while kill -0 "$pulse" 2>/dev/null; do
    [ $(( $(register remote 888) & 2 )) -ne 0 ] && high=1
    sleep 0.05
done
wait "$pulse" || fail "pulse: status $?"
[ "$high" = 1 ] || fail "pulse never raised line 1"
[ $(( $(register remote 888) & 2 )) -eq 0 ] || fail "pulse left line 1 high"
sleep 0.2
kill "$watch"
grep -q "^levels 10001010 indicators 10001110$" "$work/pulse-watch" || fail "watch missed the pulse: $(cat "$work/pulse-watch")"

# --- watch sees a mouse click.
"$ctl" watch >"$work/watch" &
watch=$!
pids="$pids $watch"
sleep 0.3
mouse remote click 0
tries=0
until grep -q "^levels 10001001 indicators 10001101$" "$work/watch"; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || fail "watch did not see the mouse click: $(cat "$work/watch")"
    sleep 0.05
done
kill "$watch"

# --- bad arguments change nothing and are bad usage.
before=$(snapshot remote 888)
for bad in "click 8" "press -1" "pulse 1 -5" "release x"; do
    status=0
    "$ctl" $bad 2>/dev/null || status=$?
    [ "$status" = 2 ] || fail "ostrelctl $bad: status $status, not 2"
done
[ "$(snapshot remote 888)" = "$before" ] || fail "a bad argument changed something"

# --- the committed introspection is the running object's.
"$check" "$xml" org.ostrel.Ostrel.simulated888 || fail "introspection differs"

# --- two instances, each reached with --port; without it, both are listed.
start second 632
"$ctl" --port simulated632 click 0
[ "$(register second 632)" = 73 ] || fail "--port simulated632 did not reach the second"
[ "$(register remote 888)" = "${before%/*}" ] || fail "the first instance changed"
"$ctl" --port simulated888 click 0
[ "$(register remote 888)" = 136 ] || fail "--port simulated888 did not reach the first"
status=0
"$ctl" get 2>"$work/list" || status=$?
[ "$status" = 2 ] || fail "several instances and no --port: status $status"
grep -q "simulated632" "$work/list" && grep -q "simulated888" "$work/list" ||
    fail "the instances were not listed: $(cat "$work/list")"

# --- missing instances.
status=0
"$ctl" --port /dev/parport7 get 2>/dev/null || status=$?
[ "$status" = 3 ] || fail "--port of no instance: status $status"
stop second
stop remote
status=0
"$ctl" click 1 2>/dev/null || status=$?
[ "$status" = 3 ] || fail "no instance: status $status"
# --- a run-time error during a remote call: the caller hears it first, then
# the program reports it in its box and ends with status 1.
start failing 888 "$probe"
touch "$work/failing/fail-port"
status=0
"$ctl" click 0 2>"$work/failing/ctl-err" || status=$?
[ "$status" = 1 ] || fail "run-time error: status $status ($(cat "$work/failing/ctl-err"))"
grep -q "^ostrelctl: run-time error 57: Device I/O error: the test made the port fail$" \
    "$work/failing/ctl-err" || fail "run-time error: $(cat "$work/failing/ctl-err")"
status=0
wait "$pid_failing" || status=$?
[ "$status" = 1 ] || fail "the program ended with status $status after the error"
grep -q "^Run-time error '57':$" "$work/failing/out" || fail "no error box: $(cat "$work/failing/out")"
echo "PASS"
