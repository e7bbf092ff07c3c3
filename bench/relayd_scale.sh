#!/usr/bin/env bash
# relayd at scale: one relayd serving 50 simulated boards (relay-board-sim on pseudo-terminals)
# to 20 HTTP clients and to an MQTT loop at once, through mosquitto on a loopback port.
# Fails if a board heard any sender's commands out of the order sent, or lost or doubled
# one; prints relayd's CPU, its idle and peak memory, the replies' times and the commands
# per second as "FIG key value" lines (bench/relayd_scale.py says what each is). A bench,
# not a test: about half a minute, and the figures depend on the machine.
#   bench/relayd_scale.sh [relayd_scale.py options, e.g. --boards 50 --clients 20 --each 40]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build" >/dev/null
for program in mosquitto mosquitto_pub; do
    command -v "$program" >/dev/null || {
        echo "relayd_scale: $program is missing (scripts/deps.sh installs it)" >&2
        exit 1
    }
done
# Fifty boards, fifty broker connections, twenty clients: more files than a small default;
# a thousand boards (--boards 1000) take about 7,000, the service's own limit is 16384.
ulimit -n 16384 2>/dev/null || ulimit -n 4096 2>/dev/null || true
exec timeout -k 5 600 python3 "$root/bench/relayd_scale.py" \
    --relayd "$root/build/relayd/relayd" \
    --sim "$root/build/tools/board-sim/relay-board-sim" "$@"
