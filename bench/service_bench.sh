#!/usr/bin/env bash
# The service's rows of scripts/bench, each against its floor, on the private
# session bus this runs under (dbus-run-session) and with ostreld on the
# simulated port of a scratch runtime directory. One method per row:
#   click_instructions  callgrind in the serving process: its instructions
#                       for N Clicks less those for none, over N, for ostreld
#                       and for the bare Qt D-Bus service (bare_bus_service)
#   click_us            the median Click round trip, the two taken in turn
#                       (bus_click_bench)
#   ready_instructions  callgrind from the start to READY=1 (the dump before
#                       the first sd_notifyf), ostreld and the bare service
#   uss_kb              unshared memory (Private_Clean + Private_Dirty of
#                       smaps_rollup) once each is ready
#   idle_switches       context switches of all of ostreld's threads over
#                       IDLE seconds without MQTT: each wake-up is one
#   spawn               whole processes in turn (spawn_bench): ostrelctl
#                       --port simulated888 click 0, busctl call ... Click i 0,
#                       and ostrelctl click 0 (finding the instance), with
#                       their context switches
#
#   service_bench.sh BUILD ROUNDS IDLE_SECONDS
set -euo pipefail
build="$1" rounds="$2" idle="$3"
root="$(cd "$(dirname "$0")/.." && pwd)"

scratch="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run"
cp "$root/resources/ostrel.cfg" "$scratch/"
export XDG_RUNTIME_DIR="$scratch/run"
cd "$scratch"

ostreld=("$build/service/ostreld" --port simulated)
bare=("$build/bench/bare_bus_service_probe" org.ostrel.Bench.bare)
names=(org.ostrel.Ostrel.simulated888 org.ostrel.Bench.bare)

owned() { busctl --user list --no-legend 2>/dev/null | grep -q "^$1 "; }
wait_owned() {
    for _ in $(seq 600); do
        owned "$1" && return 0
        sleep 0.05
    done
    echo "service_bench: $1 never appeared" >&2
    return 1
}
collected() { sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$1"; }

# Instructions of a service under callgrind after `clicks` Clicks, to its end.
click_run() {
    local name="$1" clicks="$2" log="$scratch/callgrind.log"
    shift 2
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$log" &
    local pid=$!
    wait_owned "$name"
    [ "$clicks" -eq 0 ] || "$build/bench/bus_click_bench" "$clicks" "$name" >/dev/null
    kill -TERM "$pid"
    wait "$pid" || true
    collected "$log"
}
# bus_click_bench makes ROUNDS and a tenth more for its warm-up.
clicks=$((rounds + rounds / 10))
for which in ostreld bare; do
    if [ "$which" = ostreld ]; then cmd=("${ostreld[@]}") name="${names[0]}"; else cmd=("${bare[@]}") name="${names[1]}"; fi
    none=$(click_run "$name" 0 "${cmd[@]}")
    many=$(click_run "$name" "$rounds" "${cmd[@]}")
    echo "click_instructions $which $(((many - none) / clicks))"

    valgrind --tool=callgrind --dump-before=sd_notifyf --callgrind-out-file="$scratch/ready" \
        "${cmd[@]}" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 600); do
        [ -s "$scratch/ready.1" ] && break
        sleep 0.05
    done
    wait_owned "$name"
    kill -TERM "$pid"
    wait "$pid" || true
    echo "ready_instructions $which $(sed -n 's/^summary: //p' "$scratch/ready.1")"
    rm -f "$scratch"/ready*
done

"${ostreld[@]}" >/dev/null 2>&1 &
pids+=($!)
ostreld_pid=$!
"${bare[@]}" >/dev/null 2>&1 &
pids+=($!)
bare_pid=$!
wait_owned "${names[0]}"
wait_owned "${names[1]}"
uss() { awk '/^Private_(Clean|Dirty):/ { kb += $2 } END { print kb }' "/proc/$1/smaps_rollup"; }
echo "uss_kb ostreld $(uss "$ostreld_pid")"
echo "uss_kb bare $(uss "$bare_pid")"

"$build/bench/bus_click_bench" "$rounds" "${names[@]}" | sed 's/^click /click_us /'

switches() {
    cat /proc/"$1"/task/*/status | awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n }'
}
sleep 1
before=$(switches "$ostreld_pid")
sleep "$idle"
echo "idle_switches ostreld $(($(switches "$ostreld_pid") - before)) $idle"

"$build/bench/spawn_bench" "$rounds" \
    -- "$build/ctl/ostrelctl" --port simulated888 click 0 \
    -- busctl --user call "${names[0]}" /org/ostrel/Ostrel org.ostrel.Ostrel.Control Click i 0 \
    -- "$build/ctl/ostrelctl" click 0
