#pragma once
// A board served over the network as the port component's line (port_line.h), over
// QTcpSocket: `rfc2217://` speaks telnet with the COM-PORT-OPTION through Rfc2217Client
// (rfc2217_client.h), `tcp://` carries the board's bytes as they are and sends no setting.
//
// Open() connects, turns Nagle's delay off (TCP_NODELAY: a command is one small write that
// must go at once) and, for rfc2217://, sets the remote port's rate and framing, no flow
// control, DTR and RTS off, all within kOpenLimit; a refused connection, a setting the
// server does not hold or a server that does not answer fails the opening with one message
// naming the server, its TCP port and the reason. A server that never answers in telnet
// (a raw port given as rfc2217://) is named as such, with the tcp:// address that may be
// meant. Close() during the opening ends it at once ("a abertura foi interrompida").
//
// The opening does not wait: BeginOpen() starts it, the socket's signals move it on, and
// OpenEnded comes once, from the event loop, with its failure or none, ended by its outcome,
// by Close() or by the open limit's timer, whatever the server sends meanwhile. Open() is
// the same opening awaited in a nested event loop, for a caller that waits. A write that the
// system does not take at once (a server that stops reading) waits in a nested event loop
// that serves everything, ended by the write's outcome, by Close() or by kWriteLimit.
//
// Received bytes are the board's only (telnet is taken out of them) and wait in the line's
// queue, within its bound (port_line.h), also before the opening is complete. A connection
// that drops while open, or a telnet stream that breaks the client's bounds
// (rfc2217_client.h), closes the line and raises Lost once, what came before read into the
// queue. WriteText() hands the bytes to the system before it returns, 0xFF doubled for
// telnet; bytes the system has not taken within kWriteLimit (a server that does not read)
// fail the write, and so does Close() during it. The client's telnet answers go out as they
// arise; they are bounded by the client, so a server that floods requests and does not read
// fills nothing without bound.
//
// ReplyWait() is the address's reply wait; TransmitTime() is the remote line's wire time for
// rfc2217:// (the panel set its rate) and zero for tcp://, whose rate the panel does not
// know.

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "port/network_address.h"
#include "port/port_line.h"
#include "port/port_settings.h"
#include "port/rfc2217_client.h"
#include "port/serial_errors.h"

class QTcpSocket;

namespace relay::port {

class NetworkLine final : public PortLine {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kOpenLimit{5000};
    static constexpr std::chrono::milliseconds kWriteLimit{5000};
    // The time limits a line keeps: the program's are kOpenLimit and kWriteLimit; a test of
    // what happens at a limit gives shorter ones rather than wait the program's.
    struct Limits {
        std::chrono::milliseconds open = kOpenLimit;
        std::chrono::milliseconds write = kWriteLimit;
    };

    NetworkLine(const NetworkAddress& address, const PortSettings& settings,
                QObject* parent = nullptr);
    NetworkLine(const NetworkAddress& address, const PortSettings& settings, Limits limits,
                QObject* parent = nullptr);
    ~NetworkLine() override;

    void BeginOpen() override;
    void Open() override;
    void Close() override;
    bool Active() const override;

    void WriteText(const QByteArray& text) override;
    void ReceiveNow() override;
    std::chrono::microseconds TransmitTime(qsizetype bytes) const override;
    std::chrono::milliseconds ReplyWait() const override;

signals:
    void cancelRequested();

private:
    enum class State { Closed, Opening, Open };

    void onConnected();
    void checkNegotiation();
    void onOpenLimit();
    void endOpening(const QString& failure);
    QString notNegotiated() const;
    bool waitFor(const std::function<bool()>& done, std::chrono::steady_clock::time_point until);
    QString openFailureOnSocket();
    [[noreturn]] void failWrite(const QByteArray& text, qsizetype wireSize);
    void take(const QByteArray& bytes);
    void takeRest();
    bool broken() const;
    void onReadyRead();
    QByteArray readEverything();
    bool canAnswer() const;
    void onDropped();
    void shut();
    qsizetype handedOf(const QByteArray& text, qsizetype sentOnWire) const;
    QString what(Failure kind) const;

    NetworkAddress address_;
    PortSettings settings_;
    Limits limits_;
    std::unique_ptr<QTcpSocket> socket_;
    std::optional<Rfc2217Client> telnet_;
    State state_ = State::Closed;
    bool cancelled_ = false;
    bool writing_ = false;
    qint64 queuedAfter_ = 0;    // telnet answers queued behind the command being written
    qint64 unsentAtClose_ = 0;  // what Qt still held of it when Close() ended the write
    QTimer openLimit_;
};

}  // namespace relay::port
