#!/bin/sh
# Held momentary bits when the program is ended from outside, one held by the
# mouse and one by a press through the program as the control interface makes
# it: by SIGTERM, SIGINT or SIGHUP the program ends as closing its main window
# does (both held lines low, the toggled line kept, status 0); when the X
# server goes away the held lines are let go of before the process ends; File >
# Exit ends it at once, the held lines let go of all the same.
#   xvfb_outside_end_test.sh <xvfb_probe> TERM|INT|HUP|display|exit
set -u
probe=$1
how=$2
. "$(dirname "$0")/xvfb_session.sh"
# When the display goes, Qt's X11 plugin ends the process with exit() in the
# middle of the event loop, so nothing on the stack is destroyed. Under the
# sanitizers (scripts/sanitize) leak checking is off for that case alone: what
# it would report is that never-destroyed state (fontconfig's caches among
# it), not a leak. Every other check stays on.
if [ "$how" = display ]; then
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fi
if [ "$how" = exit ]; then
    "$probe" hold exit >"$work/out" 2>"$work/err" &
else
    "$probe" hold >"$work/out" 2>"$work/err" &
fi
probe_pid=$!
tries=0
until grep -q '^held$' "$work/out"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 400 ] || ! kill -0 "$probe_pid" 2>/dev/null; then
        echo "FAIL: the probe did not get to hold bits 1 and 3" >&2
        cat "$work/out" "$work/err" >&2
        exit 1
    fi
    sleep 0.05
done
register="$XDG_RUNTIME_DIR/ostrel/port-888"
before=$(od -An -tu1 "$register" | tr -d ' ')
if [ "$before" != 11 ]; then
    echo "FAIL: lines 0, 1 and 3 should be high while held, the register is $before" >&2
    exit 1
fi
if [ "$how" = display ]; then
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
elif [ "$how" = exit ]; then
    touch exit-now  # the probe chooses File > Exit
else
    kill -s "$how" "$probe_pid"
fi
wait "$probe_pid"
status=$?
probe_pid=""
after=$(od -An -tu1 "$register" | tr -d ' ')
echo "ended by $how: status $status, register $before -> $after"
if [ "$after" != 1 ]; then
    echo "FAIL: the held lines 1 and 3 should be low and line 0 kept high (register 1), it is $after" >&2
    cat "$work/err" >&2
    exit 1
fi
if [ "$how" != display ] && [ "$status" != 0 ]; then
    echo "FAIL: a signal should end the program with status 0, not $status" >&2
    cat "$work/err" >&2
    exit 1
fi
if [ "$how" = display ] && [ "$status" -gt 128 ]; then
    echo "FAIL: the program died of a signal ($status) when the display went" >&2
    cat "$work/err" >&2
    exit 1
fi
echo "PASS"
