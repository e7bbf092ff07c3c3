#!/usr/bin/env bash
# Turns the benches' results into the Markdown tables of docs/performance.md, so that no
# figure there is typed by hand.
#
#   bench/table.sh main [RESULTS]                 bench/run.sh's table (bench/figures.tsv)
#   bench/table.sh windows [RESULTS]              bench/windows.sh's (bench/figures-windows.tsv)
#   bench/table.sh portable [RESULTS PORTABLE]    Linux and portable seams side by side
#   bench/table.sh side [RESULTS]                 bench/side_by_side.sh's (bench/figures-side.tsv)
#   bench/table.sh update [FILE]                  every table of FILE (docs/performance.md)
#
# RESULTS is what bench/run.sh keeps: build/bench-results/ (values.txt, one "key value" line
# per figure and run, and machine.txt); bench/windows.sh keeps its figures in
# build/bench-results/windows/, and `bench/run.sh --portable` in build-portable/bench-results/.
# In FILE a table stands between the lines "<!-- table: NAME -->" and "<!-- end of table -->";
# update rewrites each whose results are there and leaves the others as they were.
set -euo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$bench")

figures() { awk '$1 == "FIG" { print $2, $3 }' "$@"; }

# The machine and the day a table was measured on, as the bench wrote them.
machine() {
    if [ -f "$1/machine.txt" ]; then
        echo
        sed 's/^/Measured: /' "$1/machine.txt"
    fi
}

main_table() {
    local results=${1:-$root/build/bench-results}
    [ -f "$results/values.txt" ] || return 1
    awk -f "$bench/values.awk" -f "$bench/table.awk" "$bench/figures.tsv" "$results/values.txt"
    machine "$results"
}

windows_table() {
    local results=${1:-$root/build/bench-results/windows}
    [ -f "$results/output.txt" ] || return 1
    awk -v columns="Linux|Windows build under wine" -f "$bench/values.awk" -f "$bench/compare.awk" \
        "$bench/figures-windows.tsv" <(figures "$results/output.txt")
    machine "$results"
}

portable_table() {
    local linux=${1:-$root/build/bench-results} portable=${2:-$root/build-portable/bench-results}
    [ -f "$linux/values.txt" ] && [ -f "$portable/values.txt" ] || return 1
    awk -v columns="Linux (timerfd)|Portable (QTimer)" -f "$bench/values.awk" -f "$bench/compare.awk" \
        "$bench/figures-portable.tsv" <(sed 's/^/linux_/' "$linux/values.txt") \
        <(sed 's/^/portable_/' "$portable/values.txt")
    machine "$portable"
}

side_table() {
    local results=${1:-$root/build/bench-results/side}
    [ -f "$results/values.txt" ] || return 1
    awk -v columns="Before|After" -f "$bench/values.awk" -f "$bench/compare.awk" \
        "$bench/figures-side.tsv" "$results/values.txt"
    machine "$results"
}

# Rewrites each table block of the file whose table can be made now.
update() {
    local file=${1:-$root/docs/performance.md} name made=() left=() out
    out=$(mktemp)
    trap 'rm -f "$out" "$out".*' RETURN
    for name in $(sed -n 's/^<!-- table: \([a-z]*\) -->$/\1/p' "$file"); do
        if "${name}_table" >"$out.$name" 2>/dev/null; then
            made+=("$name")
        else
            rm -f "$out.$name"
            left+=("$name")
        fi
    done
    awk -v tables="$out" '
        /^<!-- table: [a-z]+ -->$/ {
            print
            name = $3; path = tables "." name
            if ((getline line < path) > 0) {
                print line
                while ((getline line < path) > 0) print line
                skipping = 1
            }
            next
        }
        /^<!-- end of table -->$/ { skipping = 0 }
        !skipping { print }
    ' "$file" >"$out"
    cat "$out" >"$file"
    echo "table: updated ${made[*]:-none}; left as they were: ${left[*]:-none}" >&2
}

case ${1:-} in
main | windows | portable | side)
    kind=$1
    shift
    "${kind}_table" "$@" || { echo "table: no results for the $kind table" >&2; exit 1; } ;;
update)
    shift
    update "$@" ;;
*)
    sed -n '2,9s/^# \{0,1\}//p' "$0" >&2
    exit 2 ;;
esac
