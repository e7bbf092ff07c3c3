#include "port/line_write.h"

#include <QEventLoop>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>

#include "link/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <poll.h>
#include <unistd.h>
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

#if RELAY_USE_POSIX_CALLS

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

// Qt's serial port writes from its own buffer whenever the device has room, and says how
// much went with bytesWritten(). The wait runs the event loop until all of the text went,
// the device failed, the write was cancelled, or `stallLimit` passed without a byte taken.
WriteOutcome LineWriter::write(QSerialPort& serial, const QByteArray& text,
                               std::chrono::milliseconds stallLimit) {
    cancelled_ = false;
    WriteOutcome outcome;
    int failure = 0;
    QTimer stall;
    stall.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(&serial, &QSerialPort::bytesWritten, &loop, [&](qint64 bytes) {
        outcome.handed += bytes;
        if (outcome.handed >= text.size()) {
            loop.quit();
        } else {
            stall.start(stallLimit);
        }
    });
    QObject::connect(
        &serial, &QSerialPort::errorOccurred, &loop, [&](QSerialPort::SerialPortError error) {
            if (error == QSerialPort::WriteError || error == QSerialPort::ResourceError) {
                failure = EIO;
                loop.quit();
            }
        });
    QObject::connect(&stall, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (serial.write(text) != text.size()) {
        failure = EIO;
    } else if (!text.isEmpty()) {
        stall.start(stallLimit);
        waiting_ = &loop;
        loop.exec();
        waiting_ = nullptr;
    }
    if (outcome.handed < text.size()) {
        outcome.systemError = cancelled_ ? ECANCELED : failure != 0 ? failure : EAGAIN;
        if (serial.isOpen()) {
            serial.clear(QSerialPort::Output);  // nothing is left to go out later
        }
    }
    return outcome;
}

#endif

}  // namespace relay::port
