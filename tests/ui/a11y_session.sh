#!/bin/sh
# Runs a window test where assistive technology would see it: on an X server
# with an accessibility (AT-SPI) bus, so that the program's accessibility
# events are really delivered. Run under dbus-run-session and xvfb-run:
#   dbus-run-session -- xvfb-run -a sh a11y_session.sh <test executable>
set -eu
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
trap 'kill "$launcher" 2>/dev/null || true' EXIT
tries=0
until dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        echo "FAIL: no accessibility bus" >&2
        exit 1
    fi
    sleep 0.05
done
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@"
