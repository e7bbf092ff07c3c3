#!/usr/bin/env bash
# The long soak: 10,000 exchanges (about half an hour) against the simulated board cutting
# its replies into pieces and sending unsolicited bytes. Fails if a wait hangs, a byte the
# board sent is missing, repeated or out of order in the traffic log, or memory apart from
# the log grows.
#   bench/soak.sh [exchanges, default 10000]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"
export QT_QPA_PLATFORM=offscreen
export RELAY_BOARD_SIM="$root/build/tools/board-sim/relay-board-sim"
"$root/build/tests/soak_test" "${1:-10000}"
