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
    wait_for_focus "$id" "$1 never got the focus"
    sleep 0.3
}

# wait_for_focus <window> <failure>: until the window has the keyboard focus.
wait_for_focus() {
    tries=0
    until [ "$(printf '0x%x' "$(xdotool getwindowfocus)")" = "$1" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 200 ] || fail "$2"
        sleep 0.05
    done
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
stamp='[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]\{3\}[-+Z0-9:]*'
grep -q "^$stamp levels 10001010 indicators 10001110 bus$" "$work/pulse-watch" ||
    fail "watch missed the pulse: $(cat "$work/pulse-watch")"

# --- watch sees a mouse click.
"$ctl" watch >"$work/watch" &
watch=$!
pids="$pids $watch"
sleep 0.3
mouse remote click 0
tries=0
until grep -q "^$stamp levels 10001001 indicators 10001101 mouse$" "$work/watch"; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || fail "watch did not see the mouse click: $(cat "$work/watch")"
    sleep 0.05
done
# Space on the focused button (bit 0, just clicked) is the keyboard's: a
# press, a release and the click that inverts the line; a second one puts the
# toggle line back. Only the lines after each key count.
for levels in 10001000 10001001; do
    seen=$(wc -l <"$work/watch")
    xdotool key --window "$window_remote" space
    tries=0
    until tail -n +$((seen + 1)) "$work/watch" |
        grep -q "^$stamp levels $levels indicators 1000110${levels#1000100} keyboard$"; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || fail "watch did not see the key: $(cat "$work/watch")"
        sleep 0.05
    done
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

# --- the window matches its menu entry: its X11 class is the entry's
# StartupWMClass, and it carries the theme icon at every size the theme has
# (Qt's X11 window icon stops at 128 pixels: the 256-pixel one would not fit
# one property request).
desktop="$(dirname "$xml")/../packaging/org.ostrel.Ostrel.desktop"
wmclass=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ -n "$wmclass" ] || fail "the menu entry names no StartupWMClass"
xprop -id "$window_remote" WM_CLASS | grep -q "= \"[^\"]*\", \"$wmclass\"$" ||
    fail "the window's class is not $wmclass: $(xprop -id "$window_remote" WM_CLASS)"
sizes=$(xprop -id "$window_remote" _NET_WM_ICON |
    sed -n 's/^.*Icon (\([0-9]*\) x [0-9]*):.*$/\1/p' | sort -n | tr '\n' ' ')
[ "$sizes" = "16 22 24 32 48 64 128 " ] || fail "the window's icon sizes: $sizes"

# --- set, by number and by caption, over every mode and state: the program
# decides against the line as read back (a line raised from outside counts).
# Bits: 0 toggle, 1 momentary, 2 latched, 3 and 4 switch group 1, 5 none.
line() {
    echo $(( ($(register remote 888) >> $1) & 1 ))
}
printf '\000' >"$work/remote/run/ostrel/port-888"
while read -r what bit state status want; do
    status_now=0
    "$ctl" set "$what" "$state" 2>"$work/set-err" || status_now=$?
    [ "$status_now" = "$status" ] ||
        fail "set $what $state: status $status_now, not $status ($(cat "$work/set-err"))"
    [ "$(line "$bit")" = "$want" ] || fail "set $what $state: line $bit is $(line "$bit")"
done <<'EOF_SETS'
Bit0 0 on 0 1
bit0 0 on 0 1
0 0 off 0 0
0 0 off 0 0
BIT1 1 on 0 1
1 1 on 0 1
1 1 off 0 0
Bit2 2 on 2 0
Bit5 5 on 2 0
Bit5 5 off 2 0
Bit4 4 on 0 1
Bit3 3 off 2 0
Bit4 4 on 0 1
Bit4 4 off 2 1
Bit3 3 on 0 1
Bit4 4 on 0 1
EOF_SETS
[ "$(line 3)" = 0 ] || fail "set 4 on left its group partner 3 high"
"$ctl" set Bit2 on 2>"$work/set-err" || true
grep -q "bit 2 has mode 3 (latched), which has no state to set" "$work/set-err" ||
    fail "set on a latched bit: $(cat "$work/set-err")"
"$ctl" set Bit5 off 2>"$work/set-err" || true
grep -q "mode 0 (none)" "$work/set-err" || fail "set on a bit without a mode: $(cat "$work/set-err")"
"$ctl" set Bit3 off 2>"$work/set-err" || true
grep -q "switch group 1" "$work/set-err" || fail "set off in a group: $(cat "$work/set-err")"
"$ctl" set Nothing on 2>"$work/set-err" && fail "set on no caption succeeded"
grep -q 'the captions are: 0 "Bit0", 1 "Bit1"' "$work/set-err" ||
    fail "an unknown caption did not list the captions: $(cat "$work/set-err")"
# A toggle line raised from outside is high to set.
printf '\001' >"$work/remote/run/ostrel/port-888"
"$ctl" set 0 off
[ "$(line 0)" = 0 ] || fail "set 0 off after the line was raised from outside"

# A second client clicks the toggle line as fast as it can while a hundred
# sets run: each set's reply (the register read back after it) shows the line
# as that set said, and the line ends as the last one said.
( while [ ! -e "$work/stop-clicking" ]; do "$ctl" click 0 >/dev/null 2>&1; done ) &
clicker=$!
pids="$pids $clicker"
n=0
while [ $n -lt 100 ]; do
    n=$((n + 1))
    if [ $n = 100 ]; then
        # Its click in flight ends before the last set starts.
        touch "$work/stop-clicking"
        wait "$clicker"
    fi
    on=$(( (n * 7 / 3) % 2 ))
    [ $on = 1 ] && b=true || b=false
    levels=$(dbus-send --session --print-reply=literal --dest=org.ostrel.Ostrel.simulated888 \
        /org/ostrel/Ostrel org.ostrel.Ostrel.Control.Set int32:0 "boolean:$b" | sed 's/^ *byte //')
    [ $((levels & 1)) = $on ] || fail "set $n ($b) replied with levels $levels"
done
[ "$(line 0)" = "$on" ] || fail "after the hundredth set line 0 is $(line 0), not $on"
# The lines as they were before the sets, for what follows.
printf "\\$(printf %o "${before%/*}")" >"$work/remote/run/ostrel/port-888"

# --- a second launch on the same port brings the first window to the front
# and ends at once with status 0; no second window opens.
start other 632
[ "$(printf '0x%x' "$(xdotool getwindowfocus)")" = "$window_other" ] || fail "632 has no focus"
(cd "$work/remote" && XDG_RUNTIME_DIR="$work/remote/run" "$program" >"$work/second-out" \
    2>"$work/second-err") || fail "the second launch: status $? ($(cat "$work/second-err"))"
grep -q "already runs on simulated888" "$work/second-err" ||
    fail "the second launch said: $(cat "$work/second-err")"
wait_for_focus "$window_remote" "the second launch did not bring the first window up"
[ "$(xwininfo -root -tree | grep -c '"Ostrel Rel\. 1\.0 Dec 06 - simulated port 888"')" = 1 ] ||
    fail "a second window opened on port 888"
stop other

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
