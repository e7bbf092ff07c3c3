#pragma once
// The clocks every measurement here reads. Wall times are CLOCK_MONOTONIC nanoseconds, the
// clock the board thread and the launcher stamp with too, so that times taken in different
// threads and processes can be subtracted. CPU times come from the kernel's own accounts.

#include <QtGlobal>

#include "tools/pty/clock.h"

namespace relay::bench {

using pty::monotonicNs;
// User plus system time of the whole process.
qint64 processCpuNs();
// User plus system time of the calling thread only.
using pty::threadCpuNs;

inline double nsToMs(qint64 ns) {
    return double(ns) / 1e6;
}

}  // namespace relay::bench
