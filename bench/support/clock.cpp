#include "support/clock.h"

#include <time.h>

namespace relay::bench {
namespace {

qint64 read(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

qint64 processCpuNs() {
    return read(CLOCK_PROCESS_CPUTIME_ID);
}

}  // namespace relay::bench
