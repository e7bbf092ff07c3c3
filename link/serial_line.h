#pragma once
// What the exchange needs of a serial port, and no more. The port component implements it;
// the exchange never sees QSerialPort.
//
// A LineSource is where the exchange finds the line it talks to: line() is the line of
// that moment, and the source raises OnRxChar and Lost for whichever line that is. The port
// component is one (it opens a new line at each opening, and hands the exchange the current
// one); a SerialLine is one too, its own line for ever (a test's fake).
//
// SerialLine's contract:
// - WriteText hands every byte of the text to the system before it returns, or throws
//   Error: a closed port sends nothing; a write that the device refuses or stops taking
//   throws WriteFailure, whose handed() counts the leading bytes that did go to the system.
//   Nothing of the text is left buffered to go out later.
// - Received bytes wait in a queue, oldest first. ReadBufUsed() counts them; ReadBuf()
//   moves up to `count` of them into `buffer` and returns how many it moved.
// - OnRxChar is raised on the window thread whenever bytes have joined the queue.
// - ReceiveNow() moves into the queue, at once, bytes the device already holds but has not
//   announced yet (raising OnRxChar as usual); the exchange calls it before sending, so
//   that no earlier byte is taken for the reply, and at a timer tick, so that bytes that came
//   while the thread was held up are seen before a silence is judged.
// - TransmitTime(bytes) is how long that many bytes take to leave the line once WriteText has
//   handed them over (the write returns when the driver has them, not when they are sent);
//   zero where the line is not paced.
// - ReplyWait() is how long the first byte of a reply may take to come before the silence
//   rule applies: zero for a serial line, where the board answers within the silence; a
//   network's round trip can take longer.
// - Lost is raised once when an open port fails (the adapter is gone). The port has closed
//   itself by then; bytes received before the failure still wait in the queue.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>

namespace relay::link {

class SerialLine;

class LineSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual SerialLine& line() = 0;

signals:
    void OnRxChar(int count);
    void Lost(const QString& message);
};

class SerialLine : public LineSource {
    Q_OBJECT

public:
    using LineSource::LineSource;

    SerialLine& line() final { return *this; }

    virtual void WriteText(const QByteArray& text) = 0;
    virtual int ReadBufUsed() const = 0;
    virtual int ReadBuf(char* buffer, int count) = 0;
    virtual void ReceiveNow() {}
    virtual std::chrono::microseconds TransmitTime(qsizetype /*bytes*/) const { return {}; }
    virtual std::chrono::milliseconds ReplyWait() const { return {}; }
};

}  // namespace relay::link
