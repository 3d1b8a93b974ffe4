# Sourced by the Xvfb tests: a scratch directory as the current directory
# and XDG_RUNTIME_DIR, and an X server of the test's own (no window manager)
# as DISPLAY; both go when the test ends. xvfb_pid is the server's id.
work=$(mktemp -d)
xvfb_pid=""
probe_pid=""
cleanup() {
    [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
tries=0
while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        echo "FAIL: the X server did not start" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done
DISPLAY=":$(cat "$work/display")"
XDG_RUNTIME_DIR="$work/run"
QT_QPA_PLATFORM=xcb
export DISPLAY XDG_RUNTIME_DIR QT_QPA_PLATFORM
cd "$work"
