#pragma once
// mosquitto for the tests that need a broker: started on a loopback port of the test's own,
// without persistence, so that a restart forgets every retained message and session and what
// is there afterwards was published again. Its configuration and its log (mosquitto.log) are
// files in the test's folder. A test that needs the broker skips itself where
// installedProgram("mosquitto") is empty.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace relay::testing {

// A program on PATH, or in /usr/sbin where Debian puts mosquitto; empty when not installed.
QString installedProgram(const QString& name);

class MqttBroker {
public:
    static constexpr int kWaitMs = 30000;  // a bound for a loaded machine, never a timing

    // `listenerLines` add to the listener's configuration (a certificate and its key).
    MqttBroker(const QTemporaryDir& dir, quint16 port, const QByteArray& listenerLines = {});
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    // Starts mosquitto and waits until it takes connections; false when it does not.
    bool start();
    void stop();
    quint16 port() const { return port_; }

private:
    const QTemporaryDir& dir_;
    quint16 port_;
    QByteArray listenerLines_;
    QProcess process_;
};

}  // namespace relay::testing
