#pragma once
// One kind of line the port component can open: a local serial device, or a board served
// over the network. Each is built for one opening with the settings of that moment and
// implements the exchange's SerialLine (serial_line.h) with its contract.
//
// Open() either gives a usable line with exactly those settings or throws link::Error with
// a message for the operator. Close() ends it at once; a line that fails while open closes
// itself and raises Lost once. Bytes received before a failure still wait in the queue,
// which the line keeps (`received_`) until the exchange takes them.
//
// The queue is bounded as the traffic log's bytes are (ui/traffic_log.h): bytes that
// nothing takes up (a server that talks before its opening is complete, when no exchange
// listens yet) keep the most recent kHeldBytes, the oldest dropped, as the log would drop
// them.

#include <QByteArray>

#include "link/serial_line.h"

namespace relay::port {

class PortLine : public link::SerialLine {
    Q_OBJECT

public:
    using link::SerialLine::SerialLine;

    virtual void Open() = 0;
    // Starts the opening; OpenEnded comes once with its failure (empty: the line is open),
    // before BeginOpen() returns where the opening does not wait (a local device).
    virtual void BeginOpen();
    virtual void Close() = 0;
    virtual bool Active() const = 0;

    static constexpr qsizetype kHeldBytes = 44 * 1024 * 1024;

    int ReadBufUsed() const final;
    int ReadBuf(char* buffer, int count) final;
    // Puts the bytes that `previous` received and nobody took before this line's own.
    void takeOver(PortLine& previous);

signals:
    void OpenEnded(const QString& failure);

protected:
    // Adds received bytes to the queue, within kHeldBytes.
    void hold(const QByteArray& bytes);

    QByteArray received_;

private:
    void keepWithinBound();
};

}  // namespace relay::port
