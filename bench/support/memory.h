#pragma once
// Resident memory as the kernel counts it (VmRSS in /proc/<pid>/status): what the machine
// gives the process, shared library pages included, which is what an operator's machine
// pays.

#include <sys/types.h>
#include <QtGlobal>

namespace relay::bench {

// Bytes, or -1 when the process is gone or the line is missing.
qint64 residentBytes(pid_t pid);
qint64 ownResidentBytes();

inline double bytesToMb(qint64 bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

}  // namespace relay::bench
