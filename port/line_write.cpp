#include "port/line_write.h"

#include <QEventLoop>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace relay::port {

void LineWriter::cancel() {
    cancelled_ = true;
    if (room_ != nullptr) {
        room_->setEnabled(false);
    }
    if (waiting_ != nullptr) {
        waiting_->quit();
    }
}

#ifdef Q_OS_UNIX

// Waits, with the event loop running, until the device can take more. 0 when it can, else
// the errno value to report.
int LineWriter::awaitRoom(int fd, std::chrono::milliseconds stallLimit) {
    QSocketNotifier room(fd, QSocketNotifier::Write);
    QTimer stall;
    stall.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(&room, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    QObject::connect(&stall, &QTimer::timeout, &loop, &QEventLoop::quit);
    stall.start(stallLimit);
    room_ = &room;
    waiting_ = &loop;
    loop.exec();
    waiting_ = nullptr;
    room_ = nullptr;
    if (cancelled_) {
        return ECANCELED;
    }
    pollfd state{fd, POLLOUT, 0};
    if (::poll(&state, 1, 0) <= 0) {
        return stall.isActive() ? 0 : EAGAIN;
    }
    return (state.revents & POLLOUT) != 0 ? 0 : EIO;  // hung up or failed, with no room
}

WriteOutcome LineWriter::write(QSerialPort& serial, const QByteArray& text,
                               std::chrono::milliseconds stallLimit) {
    cancelled_ = false;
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

WriteOutcome LineWriter::write(QSerialPort& serial, const QByteArray& text,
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
