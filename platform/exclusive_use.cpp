#include "platform/exclusive_use.h"

#include <QSerialPort>

#include "platform/system_seams.h"

#if RELAY_USE_LINUX_CALLS
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <cerrno>
#endif

namespace relay::platform {

#if RELAY_USE_LINUX_CALLS

ExclusiveUse takeExclusiveUse(QSerialPort& serial) {
    const int fd = serial.handle();
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno == EWOULDBLOCK) {
        return ExclusiveUse::HeldByAnother;
    }
    // Any other failure (a file system without locks) leaves only TIOCEXCL to keep others
    // out; that is no reason to refuse the port.
    ::ioctl(fd, TIOCEXCL);
    return ExclusiveUse::Granted;
}

void releaseExclusiveUse(QSerialPort& serial) {
    ::ioctl(serial.handle(), TIOCNXCL);
}

#else

ExclusiveUse takeExclusiveUse(QSerialPort&) {
    return ExclusiveUse::Granted;
}

void releaseExclusiveUse(QSerialPort&) {}

#endif

}  // namespace relay::platform
