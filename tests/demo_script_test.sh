#!/usr/bin/env bash
# scripts/demo.sh without a display: it says so at once and has neither installed nor built
# anything (its build folder stays as it was: here one that does not exist yet).
#   demo_script_test.sh <source folder> <work folder>
set -euo pipefail
root=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
build=$work/build
status=0
env -u DISPLAY -u WAYLAND_DISPLAY RELAY_PANEL_BUILD_DIR="$build" timeout 60 "$root/scripts/demo.sh" >"$work/out" 2>"$work/err" || status=$?
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
[ "$status" = 1 ] || fail "exit status $status, not 1"
grep "no display" "$work/err" >/dev/null || fail "no word of the display: $(cat "$work/err")"
[ ! -e "$build" ] || fail "the build folder was made"
[ ! -s "$work/out" ] || fail "it printed: $(cat "$work/out")"
[ "$failures" = 0 ]
