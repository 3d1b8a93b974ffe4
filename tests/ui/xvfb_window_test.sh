#!/bin/sh
# Starts the built program on an X server (run under xvfb-run) in a fresh
# directory with the sample settings, checks that its main window appears
# with the right title, and ends it.
#   xvfb_window_test.sh <ostrel executable> <sample ostrel.cfg>
set -eu
program=$1
sample=$2

work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cp "$sample" "$work/ostrel.cfg"
mkdir -m 700 "$work/run"
cd "$work"
XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb "$program" &
pid=$!

# Wait for the window (bounded, so that a program that never shows one
# fails instead of hanging).
id=""
tries=0
while [ -z "$id" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "FAIL: the program ended before showing its window" >&2
        exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then
        echo "FAIL: no main window appeared" >&2
        xwininfo -root -tree >&2 || true
        exit 1
    fi
    id=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Ostrel Rel\. 1\.0 Dec 06.*/\1/p' | head -n 1)
    [ -n "$id" ] || sleep 0.1
done

title=$(xprop -id "$id" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
case "$title" in
    "Ostrel Rel. 1.0 Dec 06 - simulated port 888" | "Ostrel Rel. 1.0 Dec 06 - /dev/parport"[0-9]*)
        ;;
    *)
        echo "FAIL: unexpected title '$title'" >&2
        exit 1
        ;;
esac
size=$(xwininfo -id "$id" | sed -n 's/^ *Width: \([0-9]*\)$/\1/p')
if [ "$size" != 342 ]; then
    echo "FAIL: the window is $size pixels wide, not 342" >&2
    exit 1
fi
if [ ! -f "$work/run/ostrel/port-888" ] && [ "${title#*simulated}" != "$title" ]; then
    echo "FAIL: the simulated port was not used" >&2
    exit 1
fi
echo "PASS: window $id \"$title\""
