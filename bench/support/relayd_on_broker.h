#pragma once
// relayd and a mosquitto broker of a measuring program's own, on loopback, with a client
// that sets relay 1 of board "b" over MQTT and watches its state: what the benches of
// relayd's MQTT path share.
//
// findProgram() looks on the PATH and then in /usr/sbin (where Debian puts mosquitto);
// relaydProgram() is --relayd PATH, or the environment variable RELAYD; relaydWithBroker()
// is that path when it is given and mosquitto is found, or empty after saying what is
// needed. waitUntil() runs
// the event loop until `done` holds or `limitMs` has passed, and pause() runs it for `ms`.
//
// startBroker() writes the broker's file (a listener on 127.0.0.1:port, anonymous, no
// persistence) into `dir` and starts it, its output in mosquitto.log there.
//
// RelaydRun starts relayd on a file of the given settings (written into `dir`), keeps all
// it says on stderr, and waits for the HTTP port it says it listens on; stop() (or its
// destructor) ends it with SIGTERM.
//
// RelayOneWatch is the legitimate MQTT client: once start()ed it is online() when relayd's
// board is, setAndWait() publishes a set and waits for relay 1's state to say it, and
// finish() disconnects it cleanly.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "relayd/mqtt_client.h"

class QTemporaryDir;

namespace relay::bench {

QString findProgram(const QString& name);
QString relaydProgram(const QStringList& arguments);
QString relaydWithBroker(const QStringList& arguments);
quint16 freePort();
bool waitUntil(const std::function<bool()>& done, int limitMs);
void pause(int ms);

bool startBroker(QProcess& broker, const QTemporaryDir& dir, quint16 port);
void stopProcess(QProcess& process);

class RelaydRun {
public:
    RelaydRun();
    ~RelaydRun();
    RelaydRun(const RelaydRun&) = delete;
    RelaydRun& operator=(const RelaydRun&) = delete;

    bool start(const QString& program, const QTemporaryDir& dir, const QByteArray& settings);
    // The HTTP port relayd says it listens on, once it said it within `limitMs`; 0 if not.
    quint16 waitForPort(int limitMs);
    const QByteArray& said() const { return said_; }
    void stop() { stopProcess(process_); }

private:
    QProcess process_;
    QByteArray said_;
};

class RelayOneWatch {
public:
    RelayOneWatch(quint16 brokerPort, const QString& clientId);

    void start();
    void finish();
    bool online() const { return online_; }
    // Publishes `wanted` ("ON", "OFF") on relay 1's set topic; how long it took, in ms,
    // for the state topic to say it, or nothing when it did not within `limitMs`.
    std::optional<double> setAndWait(const QByteArray& wanted, int limitMs);

private:
    relay::relayd::MqttClient client_;
    bool online_ = false;
    QByteArray lastState_;
    int states_ = 0;
};

}  // namespace relay::bench
