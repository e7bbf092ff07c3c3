#!/usr/bin/env bash
# A picture of the panel as Windows programs are shown under wine: relay-panel.exe of the
# Windows build, started under wine on a virtual display of 1280x800 at 24 bits, and the
# whole screen taken once its window is up (found by its title, "Velmoro, ..."). Needs the
# Windows build and the wine prefix, which scripts/test-windows.sh makes.
#   scripts/screenshot-windows.sh OUT.png
set -euo pipefail
source "$(dirname "$0")/windows-env.sh"

if [ "${1:-}" != --on-display ]; then
    out=${1:?usage: scripts/screenshot-windows.sh OUT.png}
    out=$(realpath -m "$out")
    find_windows_qt
    make_wine_prefix
    export WINEPATH="$(winepath -w "$qt_prefix/bin" 2>/dev/null)"
    # A wine server still serving programs of another (gone) display would show the window
    # there: let it end first.
    wineserver -w
    xvfb-run -a -s "-screen 0 1280x800x24" "$0" --on-display "$out"
    wineserver -w
    echo "$out"
    exit 0
fi

out=$2
wine "$build_windows/relay-panel.exe" >/dev/null 2>&1 &
panel=$!
trap 'kill "$panel" 2>/dev/null || true; wait "$panel" 2>/dev/null || true' EXIT
if ! timeout 60 xdotool search --sync --name Velmoro >/dev/null; then
    echo "relay-panel.exe showed no window within 60 s" >&2
    exit 1
fi
# Mapped is not yet painted: give the first paint a moment.
sleep 2
import -window root "$out"
