/*
 * Asks the kernel for termios2 through TCGETS2 and returns c_ospeed, a plain number rather than a
 * B constant.
 */
#include "support/line_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace relay::testing {

long lineSpeed(int fd) {
    termios2 attributes{};
    if (ioctl(fd, TCGETS2, &attributes) != 0) {
        return -1;
    }
    return static_cast<long>(attributes.c_ospeed);
}

}  // namespace relay::testing
