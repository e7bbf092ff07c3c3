# Prints a Markdown table that sets figures side by side, one column per build: for each
# row of the rows file (first file: the figure, then one key per column, tab separated), the
# median over the runs of the values that key got (the other files, "key value" lines). A
# column written "key|worst" shows the median of key and, in brackets, the median of worst.
#   awk -v columns="Linux|Windows build under wine" -f compare.awk rows.tsv values...

BEGIN { FS = "\t" }

function number(v) { return sprintf("%.5g", v) }

function sortValues(list, n,    i, j, t) {
    for (i = 2; i <= n; i++) {
        for (j = i; j > 1 && list[j - 1] > list[j]; j--) {
            t = list[j]; list[j] = list[j - 1]; list[j - 1] = t
        }
    }
}

function median(k,    n, i, list) {
    n = count[k] + 0
    if (n == 0) return "not measured"
    for (i = 1; i <= n; i++) list[i] = values[k, i]
    sortValues(list, n)
    return number(n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2)
}

function cell(column,    part) {
    if (split(column, part, "|") == 2) return median(part[1]) " (" median(part[2]) ")"
    return median(column)
}

FNR == NR {
    if ($0 ~ /^#/ || $0 == "") next
    rows++
    width[rows] = NF
    for (f = 1; f <= NF; f++) row[rows, f] = $f
    next
}

{
    split($0, field, " ")
    count[field[1]]++
    values[field[1], count[field[1]]] = field[2] + 0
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
