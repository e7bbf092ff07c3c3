#pragma once
// Handing a command to the system, whole or with an error. QSerialPort::write only fills
// Qt's own buffer, and its flush() writes one piece and reports nothing useful, so a write
// the device never took would pass unnoticed. Here the bytes go to the device's descriptor
// directly: a device that is momentarily full (its driver buffer drains at the line rate)
// is waited for, for as long as `stallLimit` passes without any byte being taken; a device
// that refuses (hung up, I/O error) or stays full for longer ends the write.
//
// The wait for room runs the event loop, so the window stays live while a long command
// (a pasted timing text far larger than the driver's buffer) drains at the line rate, and
// received bytes keep being taken up meanwhile. cancel() ends such a wait at once (the port
// is about to be closed); the outcome's error is then ECANCELED.
//
// The outcome counts the leading bytes the system took; systemError is 0 when it took all,
// else the errno value of the failure (EAGAIN for a device that stopped taking bytes).
// Nothing is left buffered to go out later. Elsewhere (and with the portable seams) the same
// is done through Qt's own buffer: the text is handed to QSerialPort whole and waited for
// with the event loop running as it drains; a device failure is then EIO. When the write
// ends short, QSerialPort::clear() discards what Qt still holds, and with it what the
// system had queued and not yet sent (tcflush, PurgeComm): after a stall the outcome counts
// the bytes handed to the system, of which the last few thousand may never reach the line.

#include <QByteArray>
#include <QDeadlineTimer>
#include <chrono>

class QSerialPort;
class QEventLoop;
class QSocketNotifier;

namespace relay::platform {

struct WriteOutcome {
    qsizetype handed = 0;
    int systemError = 0;
};

class LineWriter {
public:
    WriteOutcome write(QSerialPort& serial, const QByteArray& text,
                       std::chrono::milliseconds stallLimit);
    void cancel();

private:
    int awaitRoom(int fd, const QDeadlineTimer& stallEnd);

    QEventLoop* waiting_ = nullptr;
    QSerialPort* writing_ = nullptr;  // while a write through Qt's buffer waits
    qint64 leftAtCancel_ = 0;
    QSocketNotifier* room_ = nullptr;
    bool cancelled_ = false;
};

}  // namespace relay::platform
