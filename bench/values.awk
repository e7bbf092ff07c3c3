# The figures' values as the benches print them, for the table programs that include this
# file first (awk -f values.awk -f table.awk rows values...): every file after the first
# (the rows) holds "key value" lines, each key's values are kept in order in count[key]
# and values[key, 1..count[key]], and a key's values sort to give their median.

function number(v) { return sprintf("%.5g", v) }

function sortValues(list, n,    i, j, t) {
    for (i = 2; i <= n; i++) {
        for (j = i; j > 1 && list[j - 1] > list[j]; j--) {
            t = list[j]; list[j] = list[j - 1]; list[j - 1] = t
        }
    }
}

# The values of key k, sorted, in list[1..n]; n is returned.
function sortedValues(k, list,    n, i) {
    n = count[k] + 0
    for (i = 1; i <= n; i++) list[i] = values[k, i]
    sortValues(list, n)
    return n
}

# The median of a sorted list of n values (n > 0).
function median(list, n) {
    return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
}

FNR != NR {
    split($0, field, " ")
    count[field[1]]++
    values[field[1], count[field[1]]] = field[2] + 0
}
