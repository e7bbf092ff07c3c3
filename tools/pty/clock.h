#pragma once
// The clocks the boards stamp with: CLOCK_MONOTONIC nanoseconds, the clock the panel's own
// stamps and the measuring programs read too, so that times taken in different threads and
// processes can be subtracted; and the calling thread's CPU time, from the kernel's account.

#include <time.h>
#include <QtGlobal>

namespace relay::pty {

qint64 monotonicNs();
qint64 threadCpuNs();
// Any of the system's clocks (CLOCK_PROCESS_CPUTIME_ID, ...), in nanoseconds.
qint64 clockNs(clockid_t clock);

}  // namespace relay::pty
