#!/usr/bin/env bash
# The bash completion of ostrelctl against the built program and a running
# instance (an ostreld on the simulated port, on this private session bus):
# commands and options from its help, ports for --port, the lines' numbers
# and captions, and LINE=on|off for set.
# Usage: completion_test.sh OSTRELCTL OSTRELD COMPLETION SETTINGS
set -euo pipefail
ostrelctl="$1" ostreld="$2" completion="$3" settings="$4"

fail() { echo "FAIL: $*" >&2; exit 1; }

scratch="$(mktemp -d)"
service=""
trap '[ -z "$service" ] || kill "$service" 2>/dev/null; rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run" "$scratch/bin"
ln -s "$ostrelctl" "$scratch/bin/ostrelctl"
cp "$settings" "$scratch/ostrel.cfg"
export XDG_RUNTIME_DIR="$scratch/run" PATH="$scratch/bin:$PATH"
(cd "$scratch" && exec "$ostreld" --port simulated) >"$scratch/service.log" 2>&1 &
service=$!
for _ in $(seq 100); do
    ostrelctl get >/dev/null 2>&1 && break
    sleep 0.1
done
ostrelctl get >/dev/null || fail "ostreld did not come up: $(cat "$scratch/service.log")"

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"

# The words offered for the command line "$@" (the last word being typed).
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _ostrelctl ostrelctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}

expect() {
    local what="$1" want="$2"
    shift 2
    # grep reads everything: one that ends at the first match would end the
    # printf with SIGPIPE, and pipefail would take that for no match.
    offered "$@" | grep -xF -- "$want" >/dev/null || fail "$what: '$want' not offered for '$*': $(offered "$@" | tr '\n' ' ')"
}
refuse() {
    local what="$1" unwanted="$2"
    shift 2
    if offered "$@" | grep -xF -- "$unwanted" >/dev/null; then fail "$what: '$unwanted' offered for '$*'"; fi
}

expect "a command from the help" click ostrelctl ""
expect "every command of the help" reload ostrelctl re
refuse "only commands that match" click ostrelctl re
expect "options" --port ostrelctl --p
expect "ports for --port" simulated ostrelctl --port ""
expect "a line by number" 3 ostrelctl click ""
caption="$(ostrelctl get | awk -F'\t' '$2 != "" { print $2; exit }')"
[ -n "$caption" ] || fail "the sample settings have no caption"
expect "a line by caption" "$(printf '%q' "$caption")" ostrelctl --port simulated pulse ""
expect "a line for set, with its =" 2= ostrelctl set ""
expect "a state after =" 2=on ostrelctl set 1=off 2=o
refuse "nothing after a pulse's line" 3 ostrelctl pulse 1 ""
echo "PASS"
