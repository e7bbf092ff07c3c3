#!/usr/bin/env bash
# Builds the panel and the simulated board (only those two: the tests and benches are
# scripts/test.sh's) and runs the panel against the board on "Com 7": with the initial
# choices, "Abrir" and then any button work at once. The board's relay changes are printed
# here as they happen. Closing the panel stops the board. Without a display it says so
# before it installs or builds anything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RELAY_PANEL_BUILD_DIR:-$root/build}  # another build folder, if wanted

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display to show the panel on (run it from a desktop session," \
         "or as: xvfb-run -a scripts/demo.sh)" >&2
    exit 1
fi

"$root/scripts/deps.sh"
RELAY_BUILD_TARGETS="relay-panel relay-board-sim" "$root/scripts/build.sh" "$build"

# The board's port is reached through a symlink of our own, so the panel's environment
# names a stable path.
place=$(mktemp -d "${XDG_RUNTIME_DIR:-$build}/relay-panel-demo.XXXXXX")
com7=$place/com7
board_pid=
stop_board() {
    if [ -n "$board_pid" ]; then
        kill "$board_pid" 2>/dev/null || true
        wait "$board_pid" 2>/dev/null || true
    fi
    rm -rf "$place"
}
trap stop_board EXIT

coproc BOARD { exec "$build/tools/board-sim/relay-board-sim" --link "$com7"; }
board_pid=$BOARD_PID
if ! read -r -t 10 device <&"${BOARD[0]}"; then
    echo "demo: the simulated board did not start" >&2
    exit 1
fi
echo "demo: simulated board on $device, reached as $com7 (Com 7)"
# The board's further lines (one per relay change) go to this terminal. A copy of the
# descriptor, since a coprocess's own descriptors do not reach background jobs.
exec {board_out}<&"${BOARD[0]}"
cat <&"$board_out" &

export RELAY_PANEL_COM7=$com7
"$build/app/relay-panel"
