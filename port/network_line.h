#pragma once
// A board served over the network as the port component's line (port_line.h), over
// QTcpSocket: `rfc2217://` speaks telnet with the COM-PORT-OPTION through Rfc2217Client
// (rfc2217_client.h), `tcp://` carries the board's bytes as they are and sends no setting.
//
// Open() connects, turns Nagle's delay off (TCP_NODELAY: a command is one small write that
// must go at once) and, for rfc2217://, sets the remote port's rate and framing, no flow
// control, DTR and RTS off, all within kOpenLimit; a refused connection, a setting the
// server does not hold or a server that does not answer fails the opening with one message
// naming the server, its TCP port and the reason. The waits run the event loop without user
// input, so the window keeps painting and a click waits for the opening's outcome; Close()
// during the wait (the window closing) ends it.
//
// Received bytes are the board's only (telnet is taken out of them) and wait in the line's
// queue. A connection that drops while open is read to its end, closed, and raises Lost
// once. WriteText() hands the bytes to the system before it returns, 0xFF doubled for
// telnet; bytes the system has not taken within kWriteLimit fail the write.
//
// ReplyWait() is the address's reply wait; TransmitTime() is the remote line's wire time for
// rfc2217:// (the panel set its rate) and zero for tcp://, whose rate the panel does not
// know.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "port/network_address.h"
#include "port/port_line.h"
#include "port/port_settings.h"
#include "port/rfc2217_client.h"

class QTcpSocket;

namespace relay::port {

class NetworkLine final : public PortLine {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kOpenLimit{5000};
    static constexpr std::chrono::milliseconds kWriteLimit{5000};

    NetworkLine(const NetworkAddress& address, const PortSettings& settings,
                QObject* parent = nullptr);
    ~NetworkLine() override;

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

    void connectToServer();
    void negotiate();
    bool waitFor(const std::function<bool()>& done);
    [[noreturn]] void failOpen(const QString& reason);
    [[noreturn]] void failOpenOnSocket();
    void take(const QByteArray& bytes);
    void onReadyRead();
    void onDropped();
    void shut();
    qsizetype handedOf(const QByteArray& text, qsizetype sentOnWire) const;
    QString what(const char* pattern) const;

    NetworkAddress address_;
    PortSettings settings_;
    std::unique_ptr<QTcpSocket> socket_;
    std::optional<Rfc2217Client> telnet_;
    State state_ = State::Closed;
    bool cancelled_ = false;
    std::chrono::steady_clock::time_point openDeadline_{};
};

}  // namespace relay::port
