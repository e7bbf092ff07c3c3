/*
 * Starts the processes a measurement needs, a mosquitto broker and relayd, from settings written
 * into the caller's temporary directory, and times switches of relay 1 over MQTT. Waiting goes
 * through waitUntil, which runs the event loop, so relayd's output and the MQTT messages are taken
 * in by callbacks while the caller waits. A relayd run is started before its port is waited for,
 * and a watch must be connected and subscribed before a switch can be timed.
 */
#include "support/relayd_on_broker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cstdio>

namespace relay::bench {

namespace {

const QString kStateTopic = QStringLiteral("relay-panel/b/relay/1/state");
const QString kSetTopic = QStringLiteral("relay-panel/b/relay/1/set");

relay::relayd::MqttConfig onLoopback(quint16 port) {
    relay::relayd::MqttConfig config;
    config.enabled = true;
    config.host = QStringLiteral("127.0.0.1");
    config.port = port;
    return config;
}

}  // namespace

// Looks on PATH first, then in /usr/sbin, which an ordinary user's PATH often leaves out. Empty
// when neither has the program.
QString findProgram(const QString& name) {
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin")})
                           : found;
}

// A "--relayd" that is the last argument has no value after it and falls back to RELAYD like an
// absent one; the result is empty when that is unset too.
QString relaydProgram(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--relayd"));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1]
                                                : qEnvironmentVariable("RELAYD");
}

QString relaydWithBroker(const QStringList& arguments) {
    const QString relayd = relaydProgram(arguments);
    if (relayd.isEmpty() || findProgram(QStringLiteral("mosquitto")).isEmpty()) {
        std::fprintf(stderr, "needs --relayd PATH (or RELAYD) and mosquitto\n");
        return {};
    }
    return relayd;
}

// Listening on port 0 makes the system pick a port; the socket closes on return, so that the
// caller's program can bind it. The result is 0 if listening failed.
quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool waitUntil(const std::function<bool()>& done, int limitMs) {
    QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    // Asked once more after the deadline, so that a condition met by the last events handled still
    // counts.
    return done();
}

// The condition never holds, so the whole period passes, but unlike a plain sleep events are still
// handled meanwhile.
void pause(int ms) {
    waitUntil([] { return false; }, ms);
}

// True means that the process was started, not that the broker already accepts connections.
bool startBroker(QProcess& broker, const QTemporaryDir& dir, quint16 port) {
    QFile config(dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!config.open(QIODevice::WriteOnly)) {
        return false;
    }
    config.write("listener " + QByteArray::number(port) +
                 " 127.0.0.1\nallow_anonymous true\npersistence false\n");
    // Closing writes out the buffered text, which must be in the file before the broker reads it.
    config.close();
    broker.setStandardErrorFile(dir.filePath(QStringLiteral("mosquitto.log")));
    broker.start(findProgram(QStringLiteral("mosquitto")),
                 {QStringLiteral("-c"), config.fileName()});
    return broker.waitForStarted(5000);
}

void stopProcess(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        process.waitForFinished(5000);
    }
}

RelaydRun::RelaydRun() {
    QObject::connect(&process_, &QProcess::readyReadStandardError, &process_,
                     [this] { said_ += process_.readAllStandardError(); });
}

// Stopped here, while said_ still exists, because output arriving during the wait for the exit is
// appended to it.
RelaydRun::~RelaydRun() {
    stopProcess(process_);
}

bool RelaydRun::start(const QString& program, const QTemporaryDir& dir,
                      const QByteArray& settings) {
    QFile config(dir.filePath(QStringLiteral("relayd.conf")));
    if (!config.open(QIODevice::WriteOnly)) {
        return false;
    }
    config.write(settings);
    config.close();
    process_.start(program, {QStringLiteral("--config"), config.fileName()});
    return process_.waitForStarted(5000);
}

quint16 RelaydRun::waitForPort(int limitMs) {
    static const QRegularExpression listening(QStringLiteral("porta (\\d+)"));
    quint16 port = 0;
    // The whole text gathered so far is searched each time, so "por" in one read and "ta 40123" in
    // the next still give 40123. On a timeout port stays 0, which is why the result of the wait is
    // not needed.
    waitUntil(
        [&] {
            const auto match = listening.match(QString::fromUtf8(said_));
            port = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
            return port != 0;
        },
        limitMs);
    return port;
}

RelayOneWatch::RelayOneWatch(quint16 brokerPort, const QString& clientId)
    : client_(onLoopback(brokerPort), {}, clientId, {QStringLiteral("bench/will"), "gone"}) {
    // Subscribing waits for the connection, and happens again whenever the client reports one.
    QObject::connect(&client_, &relay::relayd::MqttClient::connected, &client_, [this] {
        client_.subscribe(kStateTopic);
        client_.subscribe(QStringLiteral("relay-panel/b/availability"));
    });
    QObject::connect(&client_, &relay::relayd::MqttClient::messageReceived, &client_,
                     [this](const QString& topic, const QByteArray& payload) {
                         if (topic == kStateTopic) {
                             lastState_ = payload;
                             ++states_;
                         } else if (payload == "online") {
                             online_ = true;
                         }
                     });
}

void RelayOneWatch::start() {
    client_.start();
}

void RelayOneWatch::finish() {
    client_.finish();
}

std::optional<double> RelayOneWatch::setAndWait(const QByteArray& wanted, int limitMs) {
    // The count tells a new message from an old one: with lastState_ already "ON" after 4
    // messages, asking for "ON" again ends only once a fifth has come. A new message with another
    // state does not end the wait either.
    const int before = states_;
    QElapsedTimer took;
    took.start();
    client_.publish(kSetTopic, wanted, false);
    if (!waitUntil([&] { return states_ > before && lastState_ == wanted; }, limitMs)) {
        return std::nullopt;
    }
    return static_cast<double>(took.nsecsElapsed()) / 1e6;
}

}  // namespace relay::bench
