// How long an MQTT set takes to come back as the relay's state: relayd serving the simulated
// board (its logic on a pseudo-terminal, tools/pty/thread_board.h) to a mosquitto broker of
// its own on a free loopback port, and a client of this program that publishes "ON" and
// "OFF" in turn to relay 1's set topic and waits for relay 1's state topic to say the same.
// The time is taken from the publish call to the state message; a state that does not come
// within --limit-ms counts as lost. Prints the median and the maximum.
//
//   relay-bench-mqtt-state --relayd PATH [--count 40] [--poll-ms 0] [--read-back 1]
//                          [--limit-ms 5000]
//
// relayd is found by --relayd or the environment variable RELAYD; mosquitto on the PATH or in
// /usr/sbin.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "relayd/mqtt_client.h"
#include "support/options.h"
#include "tools/pty/thread_board.h"

namespace {

QString program(const QString& name) {
    QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin")})
                           : found;
}

QString stringOption(const QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Runs the event loop until `done` holds or `limitMs` has passed; whether it holds.
bool waitUntil(const std::function<bool()>& done, int limitMs) {
    QDeadlineTimer deadline(limitMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return done();
}

bool startBroker(QProcess& broker, const QTemporaryDir& dir, quint16 port) {
    QFile config(dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!config.open(QIODevice::WriteOnly)) {
        return false;
    }
    config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n")
                     .arg(port)
                     .toUtf8());
    config.close();
    broker.setStandardErrorFile(dir.filePath(QStringLiteral("mosquitto.log")));
    broker.start(program(QStringLiteral("mosquitto")), {QStringLiteral("-c"), config.fileName()});
    return broker.waitForStarted(5000);
}

bool startRelayd(QProcess& relayd, const QString& path, const QTemporaryDir& dir,
                 const QByteArray& settings) {
    QFile config(dir.filePath(QStringLiteral("relayd.conf")));
    if (!config.open(QIODevice::WriteOnly)) {
        return false;
    }
    config.write(settings);
    config.close();
    relayd.setStandardErrorFile(dir.filePath(QStringLiteral("relayd.log")));
    relayd.start(path, {QStringLiteral("--config"), config.fileName()});
    return relayd.waitForStarted(5000);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int count = relay::bench::intOption(arguments, QStringLiteral("--count"), 40);
    const int pollMs = relay::bench::intOption(arguments, QStringLiteral("--poll-ms"), 0);
    const int readBack = relay::bench::intOption(arguments, QStringLiteral("--read-back"), 1);
    const int limitMs = relay::bench::intOption(arguments, QStringLiteral("--limit-ms"), 5000);
    QString relaydPath = stringOption(arguments, QStringLiteral("--relayd"));
    if (relaydPath.isEmpty()) {
        relaydPath = qEnvironmentVariable("RELAYD");
    }
    if (relaydPath.isEmpty() || program(QStringLiteral("mosquitto")).isEmpty()) {
        std::fprintf(stderr, "needs --relayd PATH (or RELAYD) and mosquitto\n");
        return 2;
    }

    QTemporaryDir dir;
    relay::pty::ThreadBoard board;
    const quint16 port = freePort();
    QProcess broker;
    if (!startBroker(broker, dir, port)) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    QProcess relayd;
    const QByteArray settings =
        "[server]\nlisten = 127.0.0.1\nport = 0\n[mqtt]\nhost = 127.0.0.1\nport = " +
        QByteArray::number(port) +
        "\nclient_id = bench\n[b]\nport = " + board.slavePath().toUtf8() +
        "\npoll_ms = " + QByteArray::number(pollMs) +
        "\nread_back = " + (readBack != 0 ? "true" : "false") + "\n";

    relay::relayd::MqttConfig config;
    config.enabled = true;
    config.host = QStringLiteral("127.0.0.1");
    config.port = port;
    relay::relayd::MqttClient client(config, {}, QStringLiteral("bench-client"),
                                     {QStringLiteral("bench/will"), "gone"});
    const QString stateTopic = QStringLiteral("relay-panel/b/relay/1/state");
    const QString setTopic = QStringLiteral("relay-panel/b/relay/1/set");
    bool online = false;
    QByteArray lastState;
    int statesSeen = 0;
    QObject::connect(&client, &relay::relayd::MqttClient::connected, &client, [&] {
        client.subscribe(stateTopic);
        client.subscribe(QStringLiteral("relay-panel/b/availability"));
    });
    QObject::connect(&client, &relay::relayd::MqttClient::messageReceived, &client,
                     [&](const QString& topic, const QByteArray& payload) {
                         if (topic == stateTopic) {
                             lastState = payload;
                             ++statesSeen;
                         } else if (payload == "online") {
                             online = true;
                         }
                     });
    client.start();
    if (!startRelayd(relayd, relaydPath, dir, settings) ||
        !waitUntil([&] { return online; }, 10000)) {
        std::fprintf(stderr, "relayd did not come online on the broker\n");
        return 1;
    }
    waitUntil([] { return false; }, 500);  // the reading on opening, if any, is done

    std::vector<double> tookMs;
    int lost = 0;
    for (int round = 0; round < count; ++round) {
        const QByteArray wanted = round % 2 == 0 ? "ON" : "OFF";
        const int seenBefore = statesSeen;
        QElapsedTimer clock;
        clock.start();
        client.publish(setTopic, wanted, false);
        if (waitUntil([&] { return statesSeen > seenBefore && lastState == wanted; }, limitMs)) {
            tookMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        } else {
            ++lost;
        }
        waitUntil([] { return false; }, 50);
    }
    client.finish();
    relayd.terminate();
    relayd.waitForFinished(5000);
    broker.terminate();
    broker.waitForFinished(5000);

    std::sort(tookMs.begin(), tookMs.end());
    const double median = tookMs.empty() ? 0 : tookMs[tookMs.size() / 2];
    const double most = tookMs.empty() ? 0 : tookMs.back();
    std::printf(
        "mqtt set -> state (poll_ms %d, read_back %s): %d sets, %zu states, median %.1f "
        "ms, max %.1f ms, %d lost (none within %d ms)\n",
        pollMs, readBack != 0 ? "true" : "false", count, tookMs.size(), median, most, lost,
        limitMs);
    return 0;
}
