/*
 * Reduces samples to a median with its extremes and count, and prints figures and detail lines.
 * Each print flushes, so a line reaches a pipe at once instead of waiting in the buffer.
 */
#include "support/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace relay::bench {

Spread spreadOf(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // For 1, 2, 4, 9 this is (2 + 4) / 2 = 3; for 1, 2, 9 it is index 1, so 2.
    const double middle = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {middle, values.front(), values.back(), n};
}

void printFigure(const char* key, double value) {
    std::printf("FIG %s %.6g\n", key, value);
    std::fflush(stdout);
}

void printSpread(const char* label, const Spread& spread) {
    std::printf("# %s median %.4f min %.4f max %.4f n %zu\n", label, spread.median, spread.min,
                spread.max, spread.count);
    std::fflush(stdout);
}

void printDetail(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("# ", stdout);
    std::vprintf(format, arguments);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    va_end(arguments);
}

}  // namespace relay::bench
