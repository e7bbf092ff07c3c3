#pragma once
// How the measuring programs hand their figures to bench/run.sh: one line per figure,
//   FIG <key> <value>
// which run.sh gathers over repeated runs into the table (bench/figures.tsv names the keys
// and their targets). Lines starting with "# " are detail for a reader of the raw output.

#include <vector>

namespace relay::bench {

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
    std::size_t count = 0;
};

// The middle value (the mean of the middle two for an even count); zeros when empty.
Spread spreadOf(std::vector<double> values);

void printFigure(const char* key, double value);
// A detail line: "# <label> median .. min .. max .. n ..".
void printSpread(const char* label, const Spread& spread);
void printDetail(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace relay::bench
