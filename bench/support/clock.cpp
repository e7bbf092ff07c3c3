/*
 * Reads the CPU time of the whole process, all threads included.
 */
#include "support/clock.h"

#include <time.h>

namespace relay::bench {

qint64 processCpuNs() {
    return pty::clockNs(CLOCK_PROCESS_CPUTIME_ID);
}

}  // namespace relay::bench
