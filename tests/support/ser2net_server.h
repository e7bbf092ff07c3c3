#pragma once
// The real ser2net, started by a test on 127.0.0.1 with a configuration file of its own,
// serving one device (a pseudo-terminal's slave) twice: through a telnet accepter with RFC
// 2217 (rfc2217Address()) and through a raw TCP accepter (tcpAddress()), both set to 9600 8N1
// by the configuration. ser2net opens the device when a client connects and closes it when
// the client goes; a new client takes over from an old one.
//
// The program is looked up on the PATH and in /usr/sbin; program() is empty when it is not
// installed (the test then skips).

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "support/network_addresses.h"

namespace relay::testing {

class Ser2netServer {
public:
    static QString program();

    explicit Ser2netServer(const QString& device);
    ~Ser2netServer();

    // Starts it and waits until both accepters take connections; false (with the reason
    // in failure()) when it did not come up.
    bool start();
    // Stops it (SIGTERM, as a service stop does) and waits for it to end.
    void stop();
    qint64 pid() const { return process_.processId(); }
    QString failure() const { return failure_; }

    QString rfc2217Address() const { return address(Scheme::Rfc2217); }
    QString tcpAddress() const { return address(Scheme::Tcp); }
    QString address(Scheme scheme) const;
    quint16 tcpPort() const { return tcpPort_; }

private:
    bool accepting(quint16 port) const;

    QString device_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 rfc2217Port_ = 0;
    quint16 tcpPort_ = 0;
    QString failure_;
};

// A TCP port on 127.0.0.1 that nothing listens on at this moment.
quint16 freeLoopbackPort();

}  // namespace relay::testing
