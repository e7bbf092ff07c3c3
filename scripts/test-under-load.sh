#!/usr/bin/env bash
# Runs the suite as a loaded operator's machine would: on two CPUs only, each kept busy by
# an endless loop, with the suite at nice 19 and two tests at a time. Reports each run and
# ends with status 1 when any run failed.
#   scripts/test-under-load.sh [runs] [cpu-a] [cpu-b]     (defaults: 5 runs on CPUs 0 and 1)
# The build is build/ (made first, as scripts/test.sh makes it). Two of these may run at
# once on other CPUs only from separate clones.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
cpu_a=${2:-0}
cpu_b=${3:-1}
build="$root/build"
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$build" -DRELAY_PANEL_WERROR=ON
export QT_QPA_PLATFORM=offscreen

busy=()
stop_busy() { [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true; }
trap stop_busy EXIT
for cpu in "$cpu_a" "$cpu_b"; do
    taskset -c "$cpu" sh -c 'while :; do :; done' &
    busy+=($!)
done

failed=0
for run in $(seq 1 "$runs"); do
    start=$(date +%s)
    if taskset -c "$cpu_a,$cpu_b" nice -n 19 ctest --test-dir "$build" -j 2 -LE wine \
        --timeout 1800 --output-on-failure >"$build/load-run-$run.log" 2>&1; then
        result=passed
    else
        result=FAILED
        failed=$((failed + 1))
        grep -E "\(Failed\)|\(Timeout\)|FAIL!" "$build/load-run-$run.log" | head -20 || true
    fi
    echo "run $run of $runs: $result in $(($(date +%s) - start)) s ($build/load-run-$run.log)"
done
echo "$((runs - failed)) of $runs runs passed under load"
[ "$failed" -eq 0 ]
