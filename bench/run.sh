#!/usr/bin/env bash
# Measures the panel against the simulated board on pseudo-terminals and prints one table:
# every figure of the performance table, each the median over repeated runs with its minimum and maximum,
# next to its target (the rows and targets are in bench/figures.tsv).
#
#   bench/run.sh [--portable] [runs, default 3]
#
# Builds into build/ first (scripts/build.sh); with --portable, into build-portable/ with
# the portable path of every system seam (RELAY_PANEL_PORTABLE_SEAMS: the QTimer silence
# timer, among others). Every program runs offscreen and under a
# time limit, so nothing can hang the run; the raw output of each is kept in
# build/bench-results/, and bench/table.sh turns them into docs/performance.md's tables.
# About seven minutes with 3 runs: most of it is the exchanges'
# 100 ms waits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
build_options=()
if [[ ${1:-} == --portable ]]; then
    build=$root/build-portable
    build_options=(-DRELAY_PANEL_PORTABLE_SEAMS=ON)
    shift
fi
runs=${1:-3}
startups=$((runs * 3))

"$root/scripts/build.sh" "$build" "${build_options[@]}" >/dev/null
bin=$build/bench
sim=$build/tools/board-sim/relay-board-sim
panel=$build/app/relay-panel
results=$build/bench-results
# Only this script's own files go: bench/windows.sh keeps its figures in windows/ beside them.
mkdir -p "$results"
find "$results" -maxdepth 1 -type f -delete
values=$results/values.txt
: >"$values"
export QT_QPA_PLATFORM=offscreen
# Qt warns once per process that this is unset; the warning is not a figure.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

# measure NAME SECONDS [--as PREFIX] COMMAND...: runs COMMAND under a time limit (a
# function of this script bounds its own waits), keeps its output as NAME.<run>.txt and adds
# its figures (renamed PREFIX_key with --as) to the values.
measure() {
    local name=$1 limit=$2 prefix= out
    shift 2
    if [[ $1 == --as ]]; then
        prefix=$2_
        shift 2
    fi
    out=$results/$name.$run.txt
    local bound=(timeout -k 5 "$limit")
    if declare -F "$1" >/dev/null; then
        bound=()
    fi
    if ! "${bound[@]}" "$@" >"$out" 2>&1; then
        echo "bench: $name failed or ran out of time; see $out" >&2
    fi
    awk -v p="$prefix" '$1 == "FIG" { print p $2, $3 }' "$out" >>"$values"
}

# The headless client on relay-board-sim: its summary lines become figures (and the end of
# reply from our receipt alone, a detail line).
link_client() {
    local board_out=$results/board-sim.txt board path
    "$sim" --max-seconds 60 >"$board_out" 2>/dev/null &
    board=$!
    for _ in $(seq 50); do
        path=$(head -n 1 "$board_out")
        [[ -n $path ]] && break
        sleep 0.1
    done
    timeout -k 5 50 "$bin/relay-link-client" --port "$path" --rounds 10 --quiet |
        awk '$1 == "END_OF_REPLY_MS" { print "FIG receipt_end_of_reply_median_ms", $3;
                                       print "FIG receipt_end_of_reply_max_ms", $7 }
             $1 == "END_OF_REPLY_FROM_RECEIPT_MS" { print "# end of reply from our receipt alone:",
                                                    $2, $3, $4, $5, $6, $7, $8, $9 }
             $1 == "CPU_MS_PER_EXCHANGE" { print "FIG cpu_link_ms", $2 }'
    local status=${PIPESTATUS[0]}
    kill -TERM "$board" 2>/dev/null || true
    wait "$board" 2>/dev/null || true
    return "$status"
}

load_at_start=$(cut -d " " -f 1 /proc/loadavg)
echo "bench: $runs runs of each measurement, $startups start-ups; raw output in $results" >&2
# One start-up of each first, not counted: the first start after a build reads the
# libraries and font caches from disk.
timeout 20 "$bin/relay-bench-launch" --key warm -- "$panel" >/dev/null 2>&1 || true
for run in $(seq "$runs"); do
    echo "bench: run $run of $runs" >&2
    measure click 60 "$bin/relay-bench-click"
    measure reply 60 "$bin/relay-bench-reply"
    measure link 60 link_client
    measure state 60 "$bin/relay-bench-state"
    measure log 240 "$bin/relay-bench-log"
    measure burst-log 60 --as burst "$bin/relay-bench-log" --lines-per-pass 100
    measure flood 90 --as full "$bin/relay-bench-flood" --seconds 30 --rate 0 --zero 1 \
        --sample-seconds 3
    measure relayctl 60 "$bin/relay-bench-relayctl" --relayctl "$build/cli/relayctl"
    measure network 120 "$bin/relay-bench-network"
    if [[ -x $bin/relay-bench-seat ]]; then
        measure seat 120 "$bin/relay-bench-seat" --relayd "$build/relayd/relayd"
    fi
done
for run in $(seq "$startups"); do
    measure startup 30 "$bin/relay-bench-launch" --key startup -- "$bin/relay-bench-startup"
    measure panel 30 "$bin/relay-bench-launch" --key panel -- "$panel"
done

echo "$(date -u +%Y-%m-%d), $(nproc) processors online ($(grep -m 1 'model name' /proc/cpuinfo |
    sed 's/.*: //')), Linux $(uname -r), Qt $(qtpaths6 --qt-version 2>/dev/null ||
    echo unknown), RelWithDebInfo; $runs runs of each exchange measurement, $startups start-ups;" \
    "load average $load_at_start at the start, $(cut -d ' ' -f 1 /proc/loadavg) at the end." \
    >"$results/machine.txt"
"$root/bench/table.sh" main "$results"
