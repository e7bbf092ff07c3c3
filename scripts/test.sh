#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (no display needed), the slow
# ones too, as many at a time as there are cores. Warnings fail the build.
#   scripts/test.sh              the normal build, in build/
#   scripts/test.sh --portable   the same suite with the portable path of every system seam
#                                (RELAY_PANEL_PORTABLE_SEAMS), in build-portable/
#   scripts/test.sh --sanitize   the same suite built with AddressSanitizer and
#                                UndefinedBehaviorSanitizer, in build-asan/; any report fails
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
export QT_QPA_PLATFORM=offscreen

case "${1:-}" in
    --sanitize)
        build="$root/build-asan"
        "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DRELAY_PANEL_WERROR=ON \
            -DRELAY_PANEL_SANITIZE=ON
        export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:exitcode=86"
        export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
        export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
        ;;
    --portable)
        build="$root/build-portable"
        "$root/scripts/build.sh" "$build" -DRELAY_PANEL_WERROR=ON -DRELAY_PANEL_PORTABLE_SEAMS=ON
        ;;
    "")
        build="$root/build"
        "$root/scripts/build.sh" "$build" -DRELAY_PANEL_WERROR=ON
        ;;
    *)
        echo "usage: scripts/test.sh [--portable | --sanitize]" >&2
        exit 2
        ;;
esac
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 -LE wine
