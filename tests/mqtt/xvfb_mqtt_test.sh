#!/bin/sh
# The built program on an X server of its own with a mosquitto broker the
# test starts on a free loopback port (run under dbus-run-session): a mouse
# click and an ostrelctl click both reach the line's state topic, a
# mosquitto_pub set drives the register, kill -9 leaves "offline", and with
# no broker at launch the window is up and says once that it cannot reach it.
#   xvfb_mqtt_test.sh <ostrel> <ostrelctl> <xvfb_session.sh>
set -eu
program=$1
ctl=$2
. "$3"
broker_pid=""
sub_pid=""
program_pid=""
end() {
    for p in $program_pid $sub_pid $broker_pid; do kill "$p" 2>/dev/null || true; done
    for p in $program_pid $sub_pid $broker_pid; do wait "$p" 2>/dev/null || true; done
    cleanup
}
trap end EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# wait_for <what> <command...>: runs the command until it succeeds, 10 s at most.
wait_for() {
    what=$1
    shift
    tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -le 200 ] || fail "$what"
        sleep 0.05
    done
}

# The broker on the first free port from a random start.
start_broker() {
    port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 30000 ))
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser %s\n' \
            "$port" "$(id -un)" >"$work/broker.conf"
        mosquitto -c "$work/broker.conf" >>"$work/broker.log" 2>&1 &
        broker_pid=$!
        sleep 0.3
        if kill -0 "$broker_pid" 2>/dev/null && mosquitto_pub -h 127.0.0.1 -p "$port" -t probe -n 2>/dev/null; then
            return 0
        fi
        kill "$broker_pid" 2>/dev/null || true
        wait "$broker_pid" 2>/dev/null || true
        port=$((port + 1))
    done
    fail "no broker could start: $(cat "$work/broker.log")"
}

# Toggle, momentary, latched, switch group 1 (bits 3, 4), none, group 2 (6, 7).
{
    printf '%s\r\n' 888 None Toggle Momentary Latched "Switch 1" "Switch 2" "Switch 3" \
        "Switch 4" Plain "Mode names" Pictures Colours " 0 "
    bit=0
    for mode in 1 2 3 4 4 0 5 5; do
        printf ' %s \r\nBit%s\r\n' "$mode" "$bit"
        bit=$((bit + 1))
    done
} >ostrel.cfg

start_program() {
    "$program" --port simulated --mqtt "$work/mqtt.conf" >"$work/out" 2>"$work/err" &
    program_pid=$!
    id=""
    tries=0
    while [ -z "$id" ]; do
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended: $(cat "$work/err")"
        tries=$((tries + 1))
        [ "$tries" -le 200 ] || fail "no window"
        id=$(xwininfo -root -tree |
            sed -n 's/^ *\(0x[0-9a-f]*\) "Ostrel Rel\. 1\.0 Dec 06 - simulated port 888".*/\1/p' |
            head -n 1)
        [ -n "$id" ] || sleep 0.05
    done
    wait_for "the window never got the focus" \
        sh -c "[ \"\$(printf '0x%x' \"\$(xdotool getwindowfocus)\")\" = '$id' ]"
    sleep 0.3
}

# The default base topic names the host by its first label.
host=$(hostname | cut -d. -f1 | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9-]/_/g')
host=${host:-localhost}
export XDG_STATE_HOME="$work/state"

state_is() {
    grep -q "^ostrel/$host/simulated888/$1 $2\$" "$work/sub" && [ "$(grep "^ostrel/$host/simulated888/$1 " "$work/sub" | tail -n 1)" = "ostrel/$host/simulated888/$1 $2" ]
}

register() {
    od -An -tu1 "$XDG_RUNTIME_DIR/ostrel/port-888" | tr -d ' \n'
}

start_broker
printf 'host = 127.0.0.1\nport = %s\n' "$port" >"$work/mqtt.conf"
chmod 600 "$work/mqtt.conf"
mosquitto_sub -h 127.0.0.1 -p "$port" -v -t 'ostrel/#' >"$work/sub" 2>&1 &
sub_pid=$!
start_program
wait_for "never online: $(cat "$work/err")" state_is status online
wait_for "no state after the start-up" state_is line/0/state OFF

# A mouse click on bit 0 (its button's centre below the menu bar).
height=$(xwininfo -id "$id" | sed -n 's/^ *Height: \([0-9]*\)$/\1/p')
xdotool mousemove --window "$id" 32 $((height - 86 + 36)) click 1
wait_for "the mouse click did not reach the state: $(tail -n 3 "$work/sub")" state_is line/0/state ON
[ "$(register)" = 73 ] || fail "register after the mouse: $(register)"

# ostrelctl's click.
"$ctl" click 0 || fail "ostrelctl click: $?"
wait_for "ostrelctl's click did not reach the state" state_is line/0/state OFF

# mosquitto_pub drives the register: a group member, then the toggle.
mosquitto_pub -h 127.0.0.1 -p "$port" -t ostrel/$host/simulated888/group/1/set -m Bit4
wait_for "the group set did not reach the state" state_is group/1/state Bit4
[ "$(register)" = 80 ] || fail "register after the group set: $(register)"
mosquitto_pub -h 127.0.0.1 -p "$port" -t ostrel/$host/simulated888/line/0/set -m ON
wait_for "the set did not reach the state" state_is line/0/state ON
[ "$(register)" = 81 ] || fail "register after ON: $(register)"

# kill -9: the broker says offline for it.
kill -9 "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=""
wait_for "no offline after kill -9" state_is status offline

# No broker at launch: the window comes up all the same, and says so once.
kill "$broker_pid"
wait "$broker_pid" 2>/dev/null || true
broker_pid=""
start_program
wait_for "no word of the missing broker: $(cat "$work/err")" \
    grep -q "MQTT: cannot reach the broker 127.0.0.1:$port" "$work/err"
sleep 1.5
[ "$(grep -c "MQTT: cannot reach" "$work/err")" = 1 ] || fail "said more than once: $(cat "$work/err")"
xdotool mousemove --window "$id" 32 $((height - 86 + 36)) click 1
wait_for "a click without the broker" sh -c "[ \"\$(od -An -tu1 '$XDG_RUNTIME_DIR/ostrel/port-888' | tr -d ' \n')\" = 73 ]"
echo "PASS"
