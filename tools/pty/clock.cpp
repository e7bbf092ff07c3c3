#include "tools/pty/clock.h"

#include <time.h>

namespace relay::pty {
namespace {

qint64 read(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

qint64 monotonicNs() {
    return read(CLOCK_MONOTONIC);
}

qint64 threadCpuNs() {
    return read(CLOCK_THREAD_CPUTIME_ID);
}

}  // namespace relay::pty
