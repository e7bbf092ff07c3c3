/*
 * Runs a mosquitto process for a test, with its configuration and log in the test's directory.
 * start() returns true once the port accepts a connection, and can follow stop() on the same port.
 */
#include "support/mqtt_broker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

namespace relay::testing {

QString installedProgram(const QString& name) {
    const QString found = QStandardPaths::findExecutable(name);
    // The usual search path comes first; /usr/sbin is tried because it is often not on an ordinary
    // user's path. Empty when neither has it.
    return found.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin")})
                           : found;
}

MqttBroker::MqttBroker(const QTemporaryDir& dir, quint16 port, const QByteArray& listenerLines)
    : dir_(dir), port_(port), listenerLines_(listenerLines) {}

MqttBroker::~MqttBroker() {
    stop();
}

bool MqttBroker::start() {
    const QString config = dir_.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n")
                   .arg(port_)
                   .toUtf8() +
               listenerLines_);
    file.close();
    // Appended, so the log of an earlier run outlives a restart, while the configuration is
    // written anew.
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("mosquitto.log")),
                                  QIODevice::Append);
    process_.start(installedProgram(QStringLiteral("mosquitto")), {QStringLiteral("-c"), config});
    const QDeadlineTimer deadline(kWaitMs);
    // A broker that exits early ends the wait without using up the deadline.
    while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(1000)) {
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

void MqttBroker::stop() {
    // Does nothing when no broker runs, so the destructor may follow an explicit stop().
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        process_.waitForFinished(kWaitMs);
    }
}

}  // namespace relay::testing
