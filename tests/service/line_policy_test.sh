#!/bin/sh
# ostreld with a line policy, on a private session bus (run under
# dbus-run-session), its writes to the simulated register traced (strace):
# an active-low line's wire against its reported state; a `last` line and a
# group's remembered member through kill -9 and through SIGHUP without one
# write that lowers them; a `high` line; a damaged state file; a policy that
# does not fit a mode refused with 380 and status 1.
#   line_policy_test.sh <ostreld> <ostrelctl>
set -eu
service=$1
ctl=$2

. "$(dirname "$0")/../support/program_runs.sh"

command -v strace >/dev/null || fail "strace is missing: run scripts/deps"
mkdir -p "$work/run" "$work/config/ostrel"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
unset DISPLAY WAYLAND_DISPLAY
register() {
    od -An -tu1 "$work/run/ostrel/port-888" | tr -d ' \n'
}
until_true() {
    tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        [ "$tries" -le 200 ] || fail "never: $1"
        sleep 0.05
    done
}

# Bits 0 and 1 toggle, 2 momentary, 3 and 4 switch group 1, 5 none.
settings 888 1 1 2 4 4 0 0 0 >"$work/ostrel.cfg"
cat >"$work/config/ostrel/lines.conf" <<'EOF'
# found in the configuration folder
line.0.at_start = last
line.1.active_low = yes
line.5.at_start = high
group.1.at_start = last
EOF
state="$work/state/ostrel/simulated888.state"

# start [trace]: ostreld, its pwrite calls traced into $work/<trace> when
# given ($pid is ostreld's own, the tracer's child, then); up once it answers.
start() {
    if [ $# = 1 ]; then
        (cd "$work" && exec strace -f -qq -xx -e trace=pwrite64 -o "$work/$1" \
            "$service" --port simulated >"$work/out" 2>"$work/err") &
        tracer=$!
        pids="$pids $tracer"
        until_true "[ -n \"\$(ps -o pid= --ppid $tracer)\" ]"
        pid=$(ps -o pid= --ppid "$tracer" | tr -d ' ')
    else
        (cd "$work" && exec "$service" --port simulated >"$work/out" 2>"$work/err") &
        pid=$!
    fi
    pids="$pids $pid"
    until_true "\"\$ctl\" get >/dev/null 2>&1 || ! kill -0 $pid 2>/dev/null"
    kill -0 "$pid" 2>/dev/null || fail "ostreld ended: $(cat "$work/err")"
}
# The bytes written to the register, one a line, in order.
written() {
    sed -n 's/.*pwrite64([0-9]*, "\\x\([0-9a-f][0-9a-f]\)", 1, 0).*/\1/p' "$work/$1"
}
# Fails when a byte written in trace $1 has a bit of mask $2 low.
never_lowered() {
    for byte in $(written "$1"); do
        [ $((0x$byte & $2)) = "$2" ] || fail "$3: the register was written $byte"
    done
    [ -n "$(written "$1")" ] || fail "$3: nothing traced"
}

# --- First run: nothing remembered; active-low line 1 is off (wire high),
# line 5 starts high, group 1 selects its first member.
start
grep -q "nothing remembered of the lines yet" "$work/err" || fail "no note: $(cat "$work/err")"
[ "$(register)" = 42 ] || fail "start-up left $(register), not lines 1, 3 and 5 (42)"
[ "$("$ctl" get 1)" = 0 ] || fail "active-low line 1 with a high wire reads $("$ctl" get 1)"
"$ctl" set 1=on
[ "$(register)" = 40 ] || fail "line 1 on left $(register): its wire should be low (40)"
[ "$("$ctl" get 1)" = 1 ] || fail "line 1 on reads $("$ctl" get 1)"
"$ctl" click 0
"$ctl" click 4
[ "$(register)" = 49 ] || fail "line 0 and member 4 left $(register), not 49"
until_true "grep -q 'line.4 = on' \"$state\" 2>/dev/null && grep -q 'line.0 = on' \"$state\""

# --- kill -9: no orderly end; the next start keeps lines 0, 4 (and 5)
# high without a single write that lowers them.
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
start second
[ "$(register)" = 51 ] || fail "restart left $(register), not 51 (line 1 off again)"
[ "$("$ctl" get | cut -f4 | tr -d '\n')" = 10001100 ] || fail "get: $("$ctl" get)"

# --- SIGHUP rereads the settings and the policy and starts again, still
# without lowering them.
kill -HUP "$pid"
# The reload runs at once; give it time before the end.
sleep 1
[ "$(register)" = 51 ] || fail "reload left $(register), not 51"
kill "$pid"
wait "$tracer" 2>/dev/null || true
never_lowered second 49 "the restart after kill -9 and the reload"
[ "$(written second | wc -l)" -ge 16 ] || fail "not two start-ups traced: $(written second | tr '\n' ' ')"

# --- A damaged state file is nothing remembered: said once, and line 0
# and the group start as without a policy.
printf 'line.0 = o' >"$state"
start
grep -q "nothing remembered of the lines: .*is damaged" "$work/err" || fail "damage: $(cat "$work/err")"
[ "$(register)" = 42 ] || fail "with a damaged file the start-up left $(register), not 42"
kill "$pid"
wait "$pid" 2>/dev/null || true

# --- A policy that does not fit a mode: 380 naming the file and line,
# status 1, no line driven.
printf '\377' >"$work/run/ostrel/port-888"
printf 'line.2.at_start = high\n' >"$work/config/ostrel/lines.conf"
status=0
(cd "$work" && "$service" --port simulated >"$work/out" 2>"$work/err") || status=$?
[ "$status" = 1 ] || fail "a momentary line's at_start ended with $status, not 1"
grep -q "Run-time error '380'.*lines.conf\" line 1: line.2.at_start is for toggle lines" "$work/err" ||
    fail "380: $(cat "$work/err")"
printf 'line.2.pulse = soon\n' >"$work/config/ostrel/lines.conf"
status=0
(cd "$work" && "$service" --port simulated >"$work/out" 2>"$work/err") || status=$?
[ "$status" = 1 ] || fail "a bad pulse ended with $status, not 1"
grep -q "Run-time error '380'.*line 1: line.2.pulse \"soon\" is no duration" "$work/err" ||
    fail "380 at start: $(cat "$work/err")"
echo PASS
