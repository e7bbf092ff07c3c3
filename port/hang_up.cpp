#include "port/hang_up.h"

#include <QSerialPort>

#include "link/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <poll.h>
#endif

namespace relay::port {

#if RELAY_USE_POSIX_CALLS

bool deviceGone(qintptr handle, int) {
    pollfd state{static_cast<int>(handle), POLLIN, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

#else

bool deviceGone(qintptr, int error) {
    return error == QSerialPort::ResourceError;
}

#endif

}  // namespace relay::port
