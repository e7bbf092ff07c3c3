/*
 * Folds each clock_gettime() reading into one signed 64-bit count of nanoseconds: 2 s and 5 ns
 * give 2'000'000'005.
 */
#include "tools/pty/clock.h"

#include <time.h>

namespace relay::pty {

qint64 clockNs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

qint64 monotonicNs() {
    return clockNs(CLOCK_MONOTONIC);
}

qint64 threadCpuNs() {
    return clockNs(CLOCK_THREAD_CPUTIME_ID);
}

}  // namespace relay::pty
