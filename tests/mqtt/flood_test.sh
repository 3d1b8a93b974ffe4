#!/bin/sh
# ostreld against a peer that floods it (run under dbus-run-session): 100000
# TOGGLEs at QoS 0 as fast as mosquitto_pub sends them, then 3000 Home
# Assistant births. Throughout, ostrelctl is answered at once and the
# service's memory stays within a bound; afterwards the state topic tells the
# register as it is, and the burst of births was answered with the discovery
# configs once.
#   flood_test.sh <ostreld> <ostrelctl>
set -eu
service=$1
ctl=$2
. "$(dirname "$0")/../support/program_runs.sh"

mkdir -p "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
unset DISPLAY WAYLAND_DISPLAY

# The broker on the first free port from a random start.
port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 30000 ))
started=""
for _ in 1 2 3 4 5 6 7 8 9 10; do
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser %s\n' \
        "$port" "$(id -un)" >"$work/broker.conf"
    mosquitto -c "$work/broker.conf" >>"$work/broker.log" 2>&1 &
    broker=$!
    sleep 0.3
    if kill -0 "$broker" 2>/dev/null && mosquitto_pub -h 127.0.0.1 -p "$port" -t probe -n 2>/dev/null; then
        started=1
        pids="$pids $broker"
        break
    fi
    kill "$broker" 2>/dev/null || true
    wait "$broker" 2>/dev/null || true
    port=$((port + 1))
done
[ -n "$started" ] || fail "no broker could start: $(cat "$work/broker.log")"

until_true() {
    tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        [ "$tries" -le "${2:-200}" ] || fail "never: $1"
        sleep 0.05
    done
}
# The service's CPU time (user and system) in clock ticks, from /proc.
cpu() {
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$service_pid/stat"
}
register() {
    od -An -tu1 "$work/run/ostrel/port-888" | tr -d ' \n'
}
# The service's resident memory in kB, from /proc.
rss() {
    sed -n 's/^VmRSS:[^0-9]*\([0-9]*\) kB$/\1/p' "/proc/$service_pid/status"
}

# The default base topic names the host by its first label.
host=$(hostname | cut -d. -f1 | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9-]/_/g')
base=ostrel/${host:-localhost}/simulated888
export XDG_STATE_HOME="$work/state"
settings 888 1 2 3 4 4 0 5 5 >"$work/ostrel.cfg"
printf 'host = 127.0.0.1\nport = %s\n' "$port" >"$work/mqtt.conf"
chmod 600 "$work/mqtt.conf"
mosquitto_sub -h 127.0.0.1 -p "$port" -v -t "$base/#" -t 'homeassistant/#' >"$work/sub" 2>&1 &
pids="$pids $!"
(cd "$work" && exec "$service" --port simulated --mqtt "$work/mqtt.conf" >"$work/out" 2>"$work/err") &
service_pid=$!
pids="$pids $service_pid"
until_true "grep -q '^$base/status online\$' '$work/sub'"
until_true "\"\$ctl\" get >/dev/null 2>&1"
sleep 1
before=$(rss)

# --- The flood.
yes TOGGLE | head -n 100000 >"$work/toggles"
cpu_before=$(cpu)
mosquitto_pub -h 127.0.0.1 -p "$port" -q 0 -t "$base/line/0/set" -l <"$work/toggles" &
flood=$!
pids="$pids $flood"
peak=$before
busy=0
idle=0
last=$(cpu)
# The flood is handled while the service spends CPU; it is through once it
# has spent none for a second. D-Bus is answered within 5 s all the while.
while [ "$idle" -lt 5 ]; do
    timeout 5 "$ctl" get >/dev/null || fail "ostrelctl got no answer during the flood"
    now=$(rss)
    [ "$now" -le "$peak" ] || peak=$now
    sleep 0.2
    spent=$(cpu)
    if [ "$spent" = "$last" ] && ! kill -0 "$flood" 2>/dev/null; then
        idle=$((idle + 1))
    else
        idle=0
        busy=$((busy + 1))
    fi
    last=$spent
done
wait "$flood" || fail "mosquitto_pub failed"
level=$(( $(register) & 1 ))
state=$([ "$level" = 1 ] && echo ON || echo OFF)
until_true "[ \"\$(grep '^$base/line/0/state ' '$work/sub' | tail -n 1)\" = '$base/line/0/state $state' ]"
grown=$((peak - before))
echo "flood: $busy answers while busy, CPU $((last - cpu_before)) ticks, memory $before kB -> peak $peak kB"
[ "$busy" -ge 2 ] || fail "the flood was through before ostrelctl could ask"
# Under AddressSanitizer freed memory is held in its quarantine, so the
# resident size says nothing of the service's own bound there; the plain
# build checks it.
if [ -z "${ASAN_OPTIONS:-}" ]; then
    [ "$grown" -le 8192 ] || fail "the flood grew the service by $grown kB"
fi

# --- A burst of births is answered once, after a short delay.
config='homeassistant/device/[^/ ]*/config'
seen=$(grep -c "^$config " "$work/sub")
yes online | head -n 3000 >"$work/births"
mosquitto_pub -h 127.0.0.1 -p "$port" -q 0 -t homeassistant/status -l <"$work/births"
timeout 5 "$ctl" get >/dev/null || fail "ostrelctl got no answer after the births"
until_true "[ \$(grep -c '^$config ' '$work/sub') -gt $seen ]"
sleep 4
[ "$(grep -c "^$config " "$work/sub")" = $((seen + 1)) ] ||
    fail "3000 births were answered $(( $(grep -c "^$config " "$work/sub") - seen )) times"
kill -0 "$service_pid" || fail "ostreld ended: $(cat "$work/err")"
echo "PASS"
