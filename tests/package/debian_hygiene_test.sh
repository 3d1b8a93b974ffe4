#!/usr/bin/env bash
# What a Debian reviewer checks first, on the packages scripts/package builds
# with dpkg-buildpackage: two builds from fresh copies of the source in
# different folders, the second under umask 002, give the same binary
# packages byte for byte (the debug-symbol packages too); lintian --pedantic
# on the .changes finds nothing that is not overridden with a reason; the
# installed programs carry the hardening of Debian's build flags (PIE, stack
# protector, _FORTIFY_SOURCE, relro, bind-now) and no RUNPATH; ostreld's
# package needs no GUI library, holds the service and its client and takes
# the files over from the 1.0 package;
# libmosquitto1, libmicrohttpd12 and libqrencode4 are recommended, not
# required; the changelogs say the
# project's version.
#   debian_hygiene_test.sh <build dir> <project version>
set -euo pipefail
build=$1
version=$2
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work="$build/package-hygiene"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
rm -rf "$work"
mkdir -p "$work"
arch=$(dpkg --print-architecture)

# The tests run in the test suite itself: the packages are built without them.
package() {  # folder, umask
    (umask "$2" && OSTREL_BUILD_DIR="$work/$1" "$source_dir/scripts/package" --no-check) \
        >"$work/$1.log" 2>&1 || { cat "$work/$1.log" >&2; fail "scripts/package failed in $1"; }
}
package first 022
package second 002
debs=0
for deb in "$work"/first/package/*.deb; do
    name=$(basename "$deb")
    cmp "$deb" "$work/second/package/$name" || fail "two builds differ: $name"
    debs=$((debs + 1))
done
[ "$debs" = 4 ] || fail "$debs packages, not ostrel, ostreld and their debug symbols"
echo "reproducible: $(cd "$work/first/package" && echo *.deb)"
out="$work/first/package"

changes="$out/ostrel_${version}_$arch.changes"
lintian --pedantic --display-info --fail-on error,warning,info,pedantic --tag-display-limit 0 \
    "$changes" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian"; }
if grep -E '^[EWIP]: ' "$work/lintian.log"; then
    fail "lintian reports tags"
fi
echo "lintian --pedantic: clean"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
for name in ostrel ostreld; do
    dpkg-deb -x "$out/${name}_${version}_$arch.deb" "$tree/$name"
done
for program in ostrel/usr/bin/ostrel ostreld/usr/bin/ostrelctl ostreld/usr/bin/ostreld; do
    binary="$tree/$program"
    [ -x "$binary" ] || fail "no $program in the packages"
    # Debian 12's flags do not ask for control-flow protection (its stack-clash
    # check says "unknown", which does not fail).
    hardening-check --nocfprotection "$binary" || fail "$program lacks some hardening"
    readelf -d "$binary" | grep -qE '\((RUNPATH|RPATH)\)' &&
        fail "$program has a run path: $(readelf -d "$binary" | grep -E 'RUNPATH|RPATH')"
    readelf -d "$binary" | grep -q 'BIND_NOW' || fail "$program is not bound at once"
    readelf -lW "$binary" | grep -qE 'GNU_RELRO' || fail "$program has no relro segment"
done

field() { dpkg-deb -f "$out/${1}_${version}_$arch.deb" "$2"; }
# No GUI library in what the service's package depends on directly; the whole
# closure is installed into a fresh Debian 12 by package.debian12_install.
gui='libqt6gui6|libqt6widgets6|libx11|libxcb|libgl|libegl|libwayland|qt6-qpa-plugins'
grep -qE "$gui" <<<"$(field ostreld Depends)" && fail "ostreld depends on a GUI library: $(field ostreld Depends)"
grep -qE '(^|, )ostreld \(= '"$version"'\)' <<<"$(field ostrel Depends)" ||
    fail "ostrel does not depend on its ostreld: $(field ostrel Depends)"
# Opened at run time when configured, so recommended only.
for library in libmosquitto1 libmicrohttpd12 libqrencode4; do
    for name in ostrel ostreld; do
        grep -q "$library" <<<"$(field $name Depends)" && fail "$name requires $library"
    done
    grep -qE "(^|, )$library(,|\$)" <<<"$(field ostreld Recommends)" ||
        fail "ostreld does not recommend $library: $(field ostreld Recommends)"
done
# The files that were in the 1.0 package ostrel and are in ostreld now.
for relation in Breaks Replaces; do
    [ "$(field ostreld $relation)" = "ostrel (<< 1.1~)" ] ||
        fail "ostreld's $relation: $(field ostreld $relation)"
done
for path in usr/bin/ostreld usr/bin/ostrelctl usr/lib/systemd/user/ostreld.service \
    usr/lib/udev/rules.d/70-ostrel-parport.rules usr/share/ostrel/ostrel.cfg \
    usr/share/man/man1/ostrelctl.1.gz usr/share/bash-completion/completions/ostrelctl; do
    [ -e "$tree/ostreld/$path" ] || fail "ostreld lacks $path"
    [ ! -e "$tree/ostrel/$path" ] || fail "ostrel holds $path too"
done
for name in ostrel ostreld; do
    zcat "$tree/$name/usr/share/doc/$name/changelog.gz" | head -n 1 | grep -q "^ostrel ($version) " ||
        fail "$name's changelog does not start with $version"
done
echo "PASS"
