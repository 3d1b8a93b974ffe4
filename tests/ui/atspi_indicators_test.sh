#!/bin/sh
# The built program on the accessibility bus: starts it on the simulated port
# with bit 0 a toggle bit and asks AT-SPI what a screen reader gets of the
# indicators (atspi_indicators.py). Run inside a11y_session.sh:
#   atspi_indicators_test.sh <ostrel> <ostrelctl> <sample settings>
set -eu
ostrel=$1
ctl=$2
sample=$3
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
# The sample with bit 0 (line 15 of the file) a toggle bit.
sed '15s/.*/ 1 \r/' "$sample" >"$work/ostrel.cfg"
cd "$work"
XDG_RUNTIME_DIR="$work/run" "$ostrel" --port simulated --settings "$work/ostrel.cfg" \
    >"$work/out" 2>"$work/err" &
pid=$!
XDG_RUNTIME_DIR="$work/run" /usr/bin/python3 "$(dirname "$0")/atspi_indicators.py" "$ctl" || {
    cat "$work/err" >&2
    exit 1
}
