#!/bin/sh
# The systemd user unit as systemd reads it: systemd-analyze verify finds
# nothing to say (it exits 0 on settings it ignores, so any output fails),
# and the unit is what the README promises: Type=notify, Restart=on-failure,
# SIGHUP for reload, wanted by the user's default target.
#   unit_verify_test.sh <ostreld.service>
set -eu
unit=$1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
# The man page is not installed in the build tree: its reference is checked
# by the installed-files test.
said=$(XDG_RUNTIME_DIR=$runtime systemd-analyze --user --man=no verify "$unit" 2>&1) ||
    fail "systemd-analyze verify: $said"
[ -z "$said" ] || fail "systemd-analyze verify says: $said"
for line in Type=notify Restart=on-failure 'ExecReload=/bin/kill -HUP $MAINPID' \
    WantedBy=default.target Documentation=man:ostreld\(1\); do
    grep -qxF "$line" "$unit" || fail "the unit has no line $line"
done
echo PASS
