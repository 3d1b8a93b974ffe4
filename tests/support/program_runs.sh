# What the shell tests that run the built programs share (sourced, POSIX sh):
# a scratch directory $work and the background programs $pids, both cleaned
# up when the test ends; fail; and the settings file builder.

work=$(mktemp -d)
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    for p in $pids; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# settings <address> <mode of bit 0> ... <mode of bit 7>: a settings file on
# standard output, bit i captioned "Biti".
settings() {
    address=$1
    shift
    {
        printf '%s\r\n' "$address" None Toggle Momentary Latched "Switch 1" "Switch 2" \
            "Switch 3" "Switch 4" Plain "Mode names" Pictures Colours " 0 "
        bit=0
        for mode in "$@"; do
            printf ' %s \r\nBit%s\r\n' "$mode" "$bit"
            bit=$((bit + 1))
        done
    }
}
