#!/bin/sh
# valgrind memcheck over one launch, first paint and close of the program, in
# a scratch directory holding the shipped settings file and the simulated
# port. Fails on any memory error, and on any definite or indirect leak. No
# suppressions are needed: Qt, fontconfig and the offscreen platform report
# nothing on this machine.
#   valgrind_launch.sh VALGRIND PROBE SETTINGS
set -eu
valgrind="$1" probe="$2" settings="$3"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp "$settings" "$scratch/ostrel.cfg"
mkdir -m 700 "$scratch/run"
cd "$scratch"
XDG_RUNTIME_DIR="$scratch/run" "$valgrind" --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --gen-suppressions=all --num-callers=30 "$probe"
