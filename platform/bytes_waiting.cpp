/*
 * Asks the system for the size of an open port's input queue; zero is a real answer, an empty
 * queue, while nullopt means the count is unknown.
 */
#include "platform/bytes_waiting.h"

#include <QSerialPort>

#include "platform/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <sys/ioctl.h>
#endif

namespace relay::platform {

#if RELAY_USE_POSIX_CALLS

std::optional<qint64> bytesWaiting(QSerialPort& serial) {
    int count = 0;
    if (!serial.isOpen() || ::ioctl(static_cast<int>(serial.handle()), FIONREAD, &count) != 0) {
        return std::nullopt;
    }
    return count;
}

#else

std::optional<qint64> bytesWaiting(QSerialPort&) {
    return std::nullopt;
}

#endif

}  // namespace relay::platform
