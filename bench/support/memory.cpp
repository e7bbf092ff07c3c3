/*
 * Scans the kernel's status text for a process line by line, stops at the resident-size entry and
 * turns its kilobytes into bytes.
 */
#include "support/memory.h"

#include <unistd.h>
#include <cstdio>
#include <cstring>

namespace relay::bench {

qint64 residentBytes(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    std::FILE* status = std::fopen(path, "r");
    if (status == nullptr) {
        return -1;
    }
    qint64 kilobytes = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            long long value = 0;
            // %lld skips the blanks before the number; an entry of 2048 kB ends as 2097152 bytes.
            if (std::sscanf(line + 6, "%lld", &value) == 1) {
                kilobytes = value;
            }
            break;
        }
    }
    std::fclose(status);
    return kilobytes < 0 ? -1 : kilobytes * 1024;
}

qint64 ownResidentBytes() {
    return residentBytes(::getpid());
}

}  // namespace relay::bench
