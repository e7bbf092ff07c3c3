# Prints a Markdown table that sets figures side by side, one column per build: for each
# row of the rows file (first file: the figure, then one key per column, tab separated), the
# median over the runs of the values that key got (the other files, "key value" lines). A
# column written "key|worst" shows the median of key and, in brackets, the median of worst.
#   awk -v columns="Linux|Windows build under wine" -f values.awk -f compare.awk rows.tsv values...

BEGIN { FS = "\t" }

function keyMedian(k,    n, list) {
    n = sortedValues(k, list)
    return n == 0 ? "not measured" : number(median(list, n))
}

function cell(column,    part) {
    if (split(column, part, "|") == 2) return keyMedian(part[1]) " (" keyMedian(part[2]) ")"
    return keyMedian(column)
}

FNR == NR {
    if ($0 ~ /^#/ || $0 == "") next
    rows++
    width[rows] = NF
    for (f = 1; f <= NF; f++) row[rows, f] = $f
    next
}

END {
    n = split(columns, header, "|")
    line = "| Figure"; rule = "| ---"
    for (c = 1; c <= n; c++) { line = line " | " header[c]; rule = rule " | ---:" }
    print line " |"
    print rule " |"
    for (r = 1; r <= rows; r++) {
        line = "| " row[r, 1]
        for (f = 2; f <= width[r]; f++) line = line " | " cell(row[r, f])
        print line " |"
    }
}
