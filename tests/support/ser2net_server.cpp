#include "support/ser2net_server.h"

#include <sys/resource.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>

namespace relay::testing {
namespace {

// ser2net runs at the test's own priority: beside busy loops at nice 19 it takes a few
// seconds to come up, now and then more than ten.
constexpr int kStartLimitMs = 60000;

}  // namespace

quint16 freeLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString Ser2netServer::program() {
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    return onPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                                             {QStringLiteral("/usr/sbin")})
                            : onPath;
}

Ser2netServer::Ser2netServer(const QString& device) : device_(device) {
    rfc2217Port_ = freeLoopbackPort();
    tcpPort_ = freeLoopbackPort();
    while (tcpPort_ == rfc2217Port_) {
        tcpPort_ = freeLoopbackPort();
    }
}

Ser2netServer::~Ser2netServer() {
    stop();
}

QString Ser2netServer::address(Scheme scheme) const {
    return loopbackAddress(scheme, scheme == Scheme::Rfc2217 ? rfc2217Port_ : tcpPort_);
}

bool Ser2netServer::start() {
    const QString config = dir_.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        failure_ = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    const QString connector = QStringLiteral("serialdev,%1,9600n81,local").arg(device_);
    file.write(QStringLiteral("connection: &rfc2217\n"
                              "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                              "  connector: %3\n"
                              "  options:\n"
                              "    kickolduser: true\n"
                              "connection: &raw\n"
                              "  accepter: tcp,127.0.0.1,%2\n"
                              "  connector: %3\n"
                              "  options:\n"
                              "    kickolduser: true\n")
                   .arg(rfc2217Port_)
                   .arg(tcpPort_)
                   .arg(connector)
                   .toUtf8());
    file.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // The server stands for a machine of its own on the network, whose timing does not suffer
    // from this machine's load: where the system allows it (root, CAP_SYS_NICE), it runs
    // ahead of the tests' other processes, as the boards do. Elsewhere it keeps its share.
    process_.setChildProcessModifier([] { setpriority(PRIO_PROCESS, 0, -10); });
    process_.start(program(), {QStringLiteral("-n"), QStringLiteral("-c"), config,
                               QStringLiteral("-P"), dir_.filePath(QStringLiteral("pid"))});
    if (!process_.waitForStarted(5000)) {
        failure_ = process_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(kStartLimitMs);
    while (!accepting(rfc2217Port_) || !accepting(tcpPort_)) {
        if (deadline.hasExpired() || process_.state() != QProcess::Running) {
            failure_ = QStringLiteral("ser2net did not come up: ") +
                       QString::fromLocal8Bit(process_.readAll());
            stop();
            return false;
        }
        // The pause between looks, in which a ser2net that ends (a configuration it
        // refuses) is seen at once rather than at the limit.
        process_.waitForFinished(20);
    }
    return true;
}

// Read from the system's table of TCP sockets rather than by connecting: a connection makes
// ser2net open the device, and a test's own connection right after could find it still
// being closed.
bool Ser2netServer::accepting(quint16 port) const {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray listening = QByteArray(":") +
                                 QByteArray::number(port, 16).toUpper().rightJustified(4, '0') +
                                 " 00000000:0000 0A";
    return table.readAll().contains(listening);
}

void Ser2netServer::stop() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

}  // namespace relay::testing
