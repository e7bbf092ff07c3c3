#include "platform/line_write.h"

#include <QEventLoop>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>

#include "platform/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <poll.h>
#include <unistd.h>
#endif

namespace relay::platform {

void LineWriter::cancel() {
    cancelled_ = true;
    if (writing_ != nullptr) {
        leftAtCancel_ = writing_->bytesToWrite();
    }
    if (room_ != nullptr) {
        room_->setEnabled(false);
    }
    if (waiting_ != nullptr) {
        waiting_->quit();
    }
}

#if RELAY_USE_POSIX_CALLS

// Waits, with the event loop running, until the device can take more or `stallEnd` (the
// stall limit counted from the last byte taken) has passed. 0 when it can, else the errno
// value to report. A write-ready notice is only a hint: the write that follows may still
// find no room, and the next wait then keeps the same end, so such notices cannot stretch
// the limit.
int LineWriter::awaitRoom(int fd, const QDeadlineTimer& stallEnd) {
    if (stallEnd.hasExpired()) {
        return EAGAIN;
    }
    QSocketNotifier room(fd, QSocketNotifier::Write);
    QTimer stall;
    stall.setSingleShot(true);
    stall.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    QObject::connect(&room, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    QObject::connect(&stall, &QTimer::timeout, &loop, &QEventLoop::quit);
    stall.start(std::chrono::milliseconds(stallEnd.remainingTime()));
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
        return stallEnd.hasExpired() ? EAGAIN : 0;
    }
    return (state.revents & POLLOUT) != 0 ? 0 : EIO;  // hung up or failed, with no room
}

WriteOutcome LineWriter::write(QSerialPort& serial, const QByteArray& text,
                               std::chrono::milliseconds stallLimit) {
    cancelled_ = false;
    const int fd = static_cast<int>(serial.handle());
    WriteOutcome outcome;
    QDeadlineTimer stallEnd(stallLimit, Qt::PreciseTimer);
    while (outcome.handed < text.size()) {
        const ssize_t written = ::write(fd, text.constData() + outcome.handed,
                                        static_cast<size_t>(text.size() - outcome.handed));
        if (written > 0) {
            outcome.handed += written;
            stallEnd.setRemainingTime(stallLimit, Qt::PreciseTimer);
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
        if (const int stalled = awaitRoom(fd, stallEnd); stalled != 0) {
            outcome.systemError = stalled;
            return outcome;
        }
    }
    return outcome;
}

#else

// Qt's serial port writes from its own buffer whenever the device has room. What has left
// that buffer went to the system; bytesWritten() tells it late (after the next write), so
// it only marks progress, and the count is taken from what Qt still holds: at the end, or
// in cancel(), before the port closes and drops the buffer. The wait runs the event loop
// until all of the text went, the device failed, the write was cancelled, or `stallLimit`
// passed without a byte taken.
WriteOutcome LineWriter::write(QSerialPort& serial, const QByteArray& text,
                               std::chrono::milliseconds stallLimit) {
    cancelled_ = false;
    WriteOutcome outcome;
    int failure = 0;
    QTimer stall;
    stall.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(&serial, &QSerialPort::bytesWritten, &loop, [&] {
        if (serial.bytesToWrite() == 0) {
            loop.quit();
        } else {
            stall.start(stallLimit);
        }
    });
    QObject::connect(
        &serial, &QSerialPort::errorOccurred, &loop, [&](QSerialPort::SerialPortError error) {
            // Still set unless the port's own handler (connected first) found it a false
            // alarm, a read that met another reader, and cleared it.
            const bool stands = serial.error() == error;
            if (stands &&
                (error == QSerialPort::WriteError || error == QSerialPort::ResourceError)) {
                failure = EIO;
                loop.quit();
            }
        });
    QObject::connect(&stall, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (serial.write(text) != text.size()) {
        serial.clear(QSerialPort::Output);
        outcome.systemError = EIO;
        return outcome;
    }
    if (!text.isEmpty()) {
        stall.start(stallLimit);
        writing_ = &serial;
        waiting_ = &loop;
        loop.exec();
        waiting_ = nullptr;
        writing_ = nullptr;
    }
    const qint64 left = cancelled_        ? leftAtCancel_
                        : serial.isOpen() ? serial.bytesToWrite()
                                          : text.size();  // closed by someone else: unknown
    outcome.handed = text.size() - left;
    if (outcome.handed < text.size()) {
        outcome.systemError = cancelled_ ? ECANCELED : failure != 0 ? failure : EAGAIN;
        if (serial.isOpen()) {
            serial.clear(QSerialPort::Output);  // nothing is left to go out later
        }
    }
    return outcome;
}

#endif

}  // namespace relay::platform
