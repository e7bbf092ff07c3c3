#!/usr/bin/env bash
# The Windows build under wine beside the Linux build, in one run (the Windows table of
# docs/performance.md): start to window of the panel, then relayctl's end of reply,
# "Estado" over the ideal, CPU per exchange and per second of waiting
# (relay-bench-windows-line). Builds both (scripts/build.sh, scripts/build-windows.sh) and
# runs on a virtual display of its own. The output is kept in build/bench-results/windows/,
# and bench/table.sh turns it into the table.
#   bench/windows.sh [runs, default 5]
set -euo pipefail
source "$(dirname "$0")/../scripts/windows-env.sh"
runs=${1:-5}
"$root/scripts/build.sh" "$root/build" >/dev/null
"$root/scripts/build-windows.sh" >/dev/null
find_windows_qt
make_wine_prefix
export WINEPATH="$(winepath -w "$qt_prefix/bin" 2>/dev/null)"

if [ -z "${RELAY_BENCH_DISPLAY:-}" ]; then
    wineserver -w  # a wine server of another display would show the windows there
    exec env RELAY_BENCH_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

results=$root/build/bench-results/windows
mkdir -p "$results"
load_at_start=$(cut -d " " -f 1 /proc/loadavg)
exec > >(tee "$results/output.txt")

# Start to window: from the launch to the moment the desktop lists the window, in ms.
start_to_window() {
    local start end pid
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    until xdotool search --name "Velmoro" >/dev/null 2>&1; do
        sleep 0.01
        if (( ($(date +%s%N) - start) > 60000000000 )); then
            echo "no window after 60 s: $*" >&2
            break
        fi
    done
    end=$(date +%s%N)
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    echo $(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

for kind in linux wine; do
    for ((run = 0; run < runs; run++)); do
        if [ "$kind" = linux ]; then
            QT_QPA_PLATFORM=xcb start_to_window "$root/build/app/relay-panel"
        else
            start_to_window wine "$build_windows/relay-panel.exe"
        fi
    done | median | sed "s/^/FIG ${kind}_start_to_window_ms /"
done

"$root/build/bench/relay-bench-windows-line" --linux "$root/build/cli/relayctl" \
    --windows "$build_windows/relayctl.exe" --link "$WINEPREFIX/dosdevices/com7" --calls "$runs"
qt_version=$(sed -n 's/^set(PACKAGE_VERSION "\([0-9.]*\)")$/\1/p' \
    "$qt_prefix/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake")
echo "$(date -u +%Y-%m-%d), $(nproc) processors online, Linux $(uname -r), $(wine --version)," \
    "Qt $qt_version for MinGW, RelWithDebInfo; medians over $runs runs;" \
    "load average $load_at_start at the start, $(cut -d ' ' -f 1 /proc/loadavg) at the end." \
    >"$results/machine.txt"
