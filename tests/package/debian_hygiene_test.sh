#!/usr/bin/env bash
# What a Debian reviewer checks first, on the package scripts/package builds:
# lintian finds no error and no warning; the installed programs carry the
# hardening of Debian's build flags (PIE, stack protector, _FORTIFY_SOURCE,
# relro, bind-now) and no RUNPATH; and two builds in different folders, the
# second from scratch, give the same .deb byte for byte.
#   debian_hygiene_test.sh <build dir>
set -euo pipefail
build=$1
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work="$build/package-hygiene"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
mkdir -p "$work"

package() {
    OSTREL_BUILD_DIR="$work/$1" "$source_dir/scripts/package" >"$work/$1.log" 2>&1 ||
        { cat "$work/$1.log" >&2; fail "scripts/package failed in $1"; }
    ls "$work/$1"/package/ostrel_*.deb
}
first=$(package first)
rm -rf "$work/second"
second=$(package second)
cmp "$first" "$second" || fail "two builds differ: $first and $second"
echo "reproducible: $(basename "$first")"

lintian --fail-on error,warning --tag-display-limit 0 "$first" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian"; }
if grep -E '^(E|W): ' "$work/lintian.log"; then
    fail "lintian reports errors or warnings"
fi
echo "lintian: clean"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$first" "$tree"
for program in ostrel ostrelctl; do
    binary="$tree/usr/bin/$program"
    [ -x "$binary" ] || fail "no /usr/bin/$program in the package"
    # Debian 12's flags do not ask for control-flow protection (its stack-clash
    # check says "unknown", which does not fail).
    hardening-check --nocfprotection "$binary" ||
        fail "$program lacks some hardening"
    readelf -d "$binary" | grep -qE '\((RUNPATH|RPATH)\)' &&
        fail "$program has a run path: $(readelf -d "$binary" | grep -E 'RUNPATH|RPATH')"
    readelf -d "$binary" | grep -q 'BIND_NOW' || fail "$program is not bound at once"
    readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$program has no relro segment"
done
# Opened at run time, so named by hand rather than found by dpkg-shlibdeps.
depends=$(dpkg-deb -f "$first" Depends)
grep -qE '(^|, )libmosquitto1(,| |$)' <<<"$depends" || fail "the package does not depend on libmosquitto1: $depends"
zcat "$tree/usr/share/doc/ostrel/changelog.gz" | head -n 1 | grep -q '^ostrel (1\.0) ' ||
    fail "no changelog"
echo "PASS"
