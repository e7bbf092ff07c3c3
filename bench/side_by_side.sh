#!/usr/bin/env bash
# Two trees measured side by side in one run, the figures of the one loop: "Estado" over the
# ideal and where its time goes, the window's CPU per exchange, relayd's CPU per command and
# its memory per served board. BEFORE is another checkout whose build/ is built (for
# example `git worktree add ../figures-before main`, then scripts/build.sh there); AFTER is
# this tree, built into build/ first. The two take turns within each run, the first of them
# changing from run to run, so that a change of the machine's load falls on both alike.
#
#   bench/side_by_side.sh BEFORE [runs, default 3] [--no-large]
#
# Each run: relay-bench-state and relay-bench-click of each tree (they hold its window and
# link), then bench/relayd_scale.py with each tree's relayd on 50 boards and, unless
# --no-large, on 1,000; the memory per served board is (VmRSS idle at 1,000 boards less at
# 50) / 950. Raw output and values (before_KEY / after_KEY lines) are kept in
# build/bench-results/side/; bench/table.sh side prints the table (bench/figures-side.tsv).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -ge 1 ]] || { sed -n '8p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
before=$(cd "$1" && pwd)
runs=${2:-3}
large=1000
[[ ${3:-} == --no-large ]] && large=0

"$root/scripts/build.sh" "$root/build" >/dev/null
for tree in "$before" "$root"; do
    [[ -x $tree/build/bench/relay-bench-state && -x $tree/build/relayd/relayd ]] || {
        echo "side_by_side: $tree/build has no benches or relayd: build it first" >&2
        exit 1
    }
done
results=$root/build/bench-results/side
mkdir -p "$results"
find "$results" -maxdepth 1 -type f -delete
values=$results/values.txt
: >"$values"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
ulimit -n 16384 2>/dev/null || ulimit -n 4096 2>/dev/null || true

# The detail lines of relay-bench-state that say where the time beyond the ideal went, as
# figures: "# <label> median M ..." becomes "FIG <key> M".
state_details() {
    awk '/^# +per query: click to the first command/ { print "FIG state_first_command_ms", $(NF-6) }
         /^# +per query: last reply framed to the click/ { print "FIG state_last_framed_ms", $(NF-6) }
         /^# +per exchange: framed less/ { print "FIG state_framing_late_ms", $(NF-6) }
         /^# +per exchange: framed to the next command/ { print "FIG state_next_command_ms", $(NF-6) }' "$@"
}

# measure SIDE NAME SECONDS [--as PREFIX] COMMAND...: runs COMMAND under a time limit, keeps
# its output, adds its figures as SIDE_[PREFIX_]key.
measure() {
    local side=$1 name=$2 limit=$3 prefix= out
    shift 3
    if [[ $1 == --as ]]; then
        prefix=$2_
        shift 2
    fi
    out=$results/$side-$name.$run.txt
    if ! timeout -k 5 "$limit" "$@" >"$out" 2>&1; then
        echo "side_by_side: $side $name failed or ran out of time; see $out" >&2
    fi
    {
        awk '$1 == "FIG"' "$out"
        if [[ $name == state ]]; then
            state_details "$out"
        fi
    } | awk -v p="${side}_$prefix" '{ print p $2, $3 }' >>"$values"
}

scale() {
    local side=$1 tree=$2 boards=$3
    measure "$side" "relayd-$boards" 600 --as "b$boards" python3 "$root/bench/relayd_scale.py" \
        --relayd "$tree/build/relayd/relayd" --sim "$root/build/tools/board-sim/relay-board-sim" \
        --boards "$boards"
}

# The memory per served board of one side and run, from its two relayd_scale runs.
per_board() {
    local side=$1
    awk -v s="$side" -v large="$large" '
        $1 == s "_b50_relayd_rss_idle_kib" { small = $2 }
        $1 == s "_b" large "_relayd_rss_idle_kib" { big = $2 }
        END { if (small != "" && big != "") printf "%s_kib_per_board %.2f\n", s, (big - small) / (large - 50) }
    ' "$values" >>"$values"
}

# A tree's commit, and whether it holds changes not committed.
revision() {
    local changed=
    git -C "$1" diff --quiet HEAD -- . ':!build' 2>/dev/null || changed=" with changes not committed"
    echo "$(git -C "$1" rev-parse --short HEAD)$changed"
}

side_of() { [[ $1 == "$before" ]] && echo before || echo after; }

load_at_start=$(cut -d " " -f 1 /proc/loadavg)
for run in $(seq "$runs"); do
    echo "side_by_side: run $run of $runs" >&2
    order=("$before" "$root")
    ((run % 2 == 0)) && order=("$root" "$before")
    for tree in "${order[@]}"; do
        measure "$(side_of "$tree")" state 60 "$tree/build/bench/relay-bench-state"
        measure "$(side_of "$tree")" click 60 "$tree/build/bench/relay-bench-click"
    done
    for tree in "${order[@]}"; do
        scale "$(side_of "$tree")" "$tree" 50
        if ((large > 0)); then
            scale "$(side_of "$tree")" "$tree" "$large"
            per_board "$(side_of "$tree")"
        fi
    done
done

echo "$(date -u +%Y-%m-%d), $(nproc) processors online, Linux $(uname -r), RelWithDebInfo;" \
    "before: $(revision "$before"), after: $(revision "$root"); $runs runs, the sides taking turns;" \
    "load average $load_at_start at the start, $(cut -d ' ' -f 1 /proc/loadavg) at the end." \
    >"$results/machine.txt"
"$root/bench/table.sh" side "$results"
