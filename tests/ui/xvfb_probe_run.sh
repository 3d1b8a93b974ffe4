#!/bin/sh
# Runs one mode of xvfb_probe on an X server of its own without a window
# manager and passes on its status.
#   xvfb_probe_run.sh <xvfb_probe> <mode> [<help file>]
set -u
probe=$1
mode=$2
help=${3:-}
. "$(dirname "$0")/xvfb_session.sh"
"$probe" "$mode" "$help" &
probe_pid=$!
wait "$probe_pid"
status=$?
probe_pid=""
exit "$status"
