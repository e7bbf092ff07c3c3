#include "port/line_write.h"

#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace relay::port {

#ifdef Q_OS_UNIX
namespace {

// Waits until the device can take more. 0 when it can, else the errno value to report.
int awaitRoom(int fd, std::chrono::milliseconds stallLimit) {
    for (;;) {
        pollfd state{fd, POLLOUT, 0};
        const int ready = ::poll(&state, 1, static_cast<int>(stallLimit.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return errno;
        }
        if (ready == 0) {
            return EAGAIN;
        }
        if ((state.revents & POLLOUT) == 0) {
            return EIO;  // hung up or failed, with no room to report
        }
        return 0;
    }
}

}  // namespace

WriteOutcome handToSystem(QSerialPort& serial, const QByteArray& text,
                          std::chrono::milliseconds stallLimit) {
    const int fd = static_cast<int>(serial.handle());
    WriteOutcome outcome;
    while (outcome.handed < text.size()) {
        const ssize_t written = ::write(fd, text.constData() + outcome.handed,
                                        static_cast<size_t>(text.size() - outcome.handed));
        if (written > 0) {
            outcome.handed += written;
            continue;
        }
        const int error = written < 0 ? errno : EIO;
        if (error == EINTR) {
            continue;
        }
        if (error != EAGAIN && error != EWOULDBLOCK) {
            outcome.systemError = error;
            return outcome;
        }
        if (const int stalled = awaitRoom(fd, stallLimit); stalled != 0) {
            outcome.systemError = stalled;
            return outcome;
        }
    }
    return outcome;
}

#else

WriteOutcome handToSystem(QSerialPort& serial, const QByteArray& text,
                          std::chrono::milliseconds stallLimit) {
    WriteOutcome outcome;
    if (serial.write(text) != text.size()) {
        serial.clear(QSerialPort::Output);
        outcome.systemError = -1;
        return outcome;
    }
    while (serial.bytesToWrite() > 0 && serial.waitForBytesWritten(int(stallLimit.count()))) {
    }
    outcome.handed = text.size() - serial.bytesToWrite();
    if (outcome.handed < text.size()) {
        serial.clear(QSerialPort::Output);
        outcome.systemError = -1;
    }
    return outcome;
}

#endif

}  // namespace relay::port
