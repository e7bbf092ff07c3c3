# Prints the table of bench/run.sh as Markdown, which reads as well in a terminal as in
# docs/performance.md: for each row of figures.tsv (first file), the median of the values its key got
# over the runs (second file, "key value" lines, read by values.awk), their minimum and maximum, how many runs
# fell outside the target, and the verdict on the median.
#   awk -f values.awk -f table.awk figures.tsv values.txt

BEGIN { FS = "\t" }

function outside(v, low, high) {
    return (low != "-" && v < low) || (high != "-" && v > high)
}

function verdict(m, low, high) {
    if (low == "-" && high == "-") return ""
    if (high != "-" && m > high) return "**missed** by " number(m - high)
    if (low != "-" && m < low) return "**missed** by " number(low - m)
    return "met"
}

# First file: the rows, in order.
FNR == NR {
    if ($0 ~ /^#/ || $0 == "") next
    rows++
    key[rows] = $1; label[rows] = $2; target[rows] = $3; low[rows] = $4; high[rows] = $5
    next
}

END {
    print "| Figure | Target | Median | Min | Max | Runs outside | Verdict |"
    print "| --- | --- | ---: | ---: | ---: | ---: | --- |"
    for (r = 1; r <= rows; r++) {
        k = key[r]
        if (k == "ref") continue
        n = count[k] + 0
        if (n == 0) {
            printf "| %s | %s | not measured | | | | |\n", label[r], target[r]
            continue
        }
        delete list
        sortedValues(k, list)
        over = 0
        for (i = 1; i <= n; i++) {
            if (outside(list[i], low[r], high[r])) over++
        }
        m = median(list, n)
        runs = (low[r] == "-" && high[r] == "-") ? n " runs" : over " of " n
        printf "| %s | %s | %s | %s | %s | %s | %s |\n", label[r], target[r], number(m),
               number(list[1]), number(list[n]), runs, verdict(m, low[r], high[r])
    }
    for (r = 1; r <= rows; r++) {
        if (key[r] == "ref") printf "| Reference: %s | %s | | | | | |\n", label[r], target[r]
    }
}
