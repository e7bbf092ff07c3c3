#!/usr/bin/env bash
# The Windows configuration, tested under wine: cross-builds it (scripts/build-windows.sh),
# makes the project's wine prefix once, then, under a virtual display,
#   - runs the Windows build's own tests (the pure logic) under wine64 through ctest;
#   - runs the end-to-end tests: a board played on a Linux pseudo-terminal stands behind
#     COM7 (a link in the prefix's dosdevices) while relayctl.exe, the window and relayd.exe
#     (from a console and as a service of wine's service manager) run under wine (the tests
#     labelled "wine" of the Linux build, which drive the Windows programs);
#   - makes the zip and the setup program, and installs and removes them under wine;
#   - takes a screenshot of the panel started under wine (build-windows/panel-wine.png).
set -euo pipefail
source "$(dirname "$0")/windows-env.sh"
"$root/scripts/build-windows.sh"
find_windows_qt
make_wine_prefix
export WINEPATH="$(winepath -w "$qt_prefix/bin" 2>/dev/null)"
export RELAY_WINDOWS_BUILD=$build_windows

# The Windows build's tests, each .exe under wine (ctest runs them through wine64).
xvfb-run -a -s "-screen 0 1280x800x24" \
    ctest --test-dir "$build_windows" --output-on-failure -j 2 --timeout 600
# The wine server outlives its programs by a few seconds, and would give the next display's
# windows to this one, gone by then: each stage waits for it to end.
wineserver -w

# The end-to-end tests live in the Linux build, which plays the board.
"$root/scripts/build.sh" "$root/build" -DRELAY_PANEL_WERROR=ON
xvfb-run -a -s "-screen 0 1280x800x24" \
    ctest --test-dir "$root/build" --output-on-failure -L wine --timeout 600
wineserver -w

# The zip and the setup program, installed and removed again under wine.
"$root/scripts/package-windows.sh" "$build_windows" >/dev/null
"$root/tests/windows_package_test.sh" "$build_windows"

"$root/scripts/screenshot-windows.sh" "$build_windows/panel-wine.png"
