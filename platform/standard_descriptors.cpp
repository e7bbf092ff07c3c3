/*
 * Walks descriptors 0 to 2 upwards, so that lower gaps are filled first, and plugs each one found
 * closed.
 */
#include "platform/standard_descriptors.h"

#include "platform/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace relay::platform {

#if RELAY_USE_POSIX_CALLS

void holdStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open() returns the lowest free number, which is `fd` itself.
            const int held = ::open("/dev/null", O_RDONLY);
            // If only 1 is closed, open() gives 1, which stays open; another number would plug
            // nothing.
            if (held >= 0 && held != fd) {
                ::close(held);
            }
        }
    }
}

#else

void holdStandardDescriptors() {}

#endif

}  // namespace relay::platform
