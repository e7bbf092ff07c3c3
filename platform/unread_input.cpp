#include "platform/unread_input.h"

#include <QSerialPort>

#include "platform/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <poll.h>
#endif

namespace relay::platform {

#if RELAY_USE_POSIX_CALLS

bool mayHoldUnreadBytes(QSerialPort& serial) {
    pollfd state{static_cast<int>(serial.handle()), POLLIN, 0};
    return ::poll(&state, 1, 0) != 0;  // a failed poll too: the read says what it is
}

#else

bool mayHoldUnreadBytes(QSerialPort&) {
    return true;
}

#endif

}  // namespace relay::platform
