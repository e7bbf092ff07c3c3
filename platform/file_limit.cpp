#include "platform/file_limit.h"

#include "platform/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <sys/resource.h>
#endif

namespace relay::platform {

#if RELAY_USE_POSIX_CALLS

namespace {

std::optional<qint64> softLimit(const rlimit& limit) {
    if (limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return static_cast<qint64>(limit.rlim_cur);
}

}  // namespace

std::optional<qint64> openFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::nullopt;
    }
    return softLimit(limit);
}

// An unlimited hard limit is left alone: Linux refuses an unlimited soft one for files, and
// a soft limit past what poll() and the libraries are used to gains nothing here.
std::optional<qint64> raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::nullopt;
    }
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return softLimit(limit);
}

#else

std::optional<qint64> openFileLimit() {
    return std::nullopt;
}

std::optional<qint64> raiseOpenFileLimit() {
    return std::nullopt;
}

#endif

}  // namespace relay::platform
