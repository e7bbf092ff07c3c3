/*
 * Two checks ask the system about a socket without waiting and leave its bytes in place: one puts
 * a failure into words, the other tells whether a read would find something.
 */
#include "platform/socket_failure.h"

#include "platform/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#endif

namespace relay::platform {

#if RELAY_USE_POSIX_CALLS

namespace {

QString systemWords(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

}  // namespace

QString socketFailure(int socket) {
    int pending = 0;
    socklen_t size = sizeof pending;
    // Reading SO_ERROR also clears it, so a pending error is reported by one call and is gone for
    // the next.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending != 0) {
        return systemWords(pending);
    }
    char byte = 0;
    const ssize_t got = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) {
        return QStringLiteral("o outro lado recusou ou fechou a conexão");
    }
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return systemWords(errno);
    }
    return {};
}

bool socketHoldsBytes(qintptr socket) {
    pollfd state{int(socket), POLLIN, 0};
    // POLLERR or POLLHUP without POLLIN gives false.
    return ::poll(&state, 1, 0) > 0 && (state.revents & POLLIN) != 0;
}

#else

QString socketFailure(int /*socket*/) {
    return {};
}

bool socketHoldsBytes(qintptr /*socket*/) {
    return false;
}

#endif

}  // namespace relay::platform
