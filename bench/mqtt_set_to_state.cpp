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
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/options.h"
#include "support/relayd_on_broker.h"
#include "tools/pty/thread_board.h"

using namespace relay::bench;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int count = relay::bench::intOption(arguments, QStringLiteral("--count"), 40);
    const int pollMs = relay::bench::intOption(arguments, QStringLiteral("--poll-ms"), 0);
    const int readBack = relay::bench::intOption(arguments, QStringLiteral("--read-back"), 1);
    const int limitMs = relay::bench::intOption(arguments, QStringLiteral("--limit-ms"), 5000);
    const QString relaydPath = relaydWithBroker(arguments);
    if (relaydPath.isEmpty()) {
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
    RelaydRun relayd;
    const QByteArray settings =
        "[server]\nlisten = 127.0.0.1\nport = 0\n[mqtt]\nhost = 127.0.0.1\nport = " +
        QByteArray::number(port) +
        "\nclient_id = bench\n[b]\nport = " + board.slavePath().toUtf8() +
        "\npoll_ms = " + QByteArray::number(pollMs) +
        "\nread_back = " + (readBack != 0 ? "true" : "false") + "\n";

    RelayOneWatch client(port, QStringLiteral("bench-client"));
    client.start();
    if (!relayd.start(relaydPath, dir, settings) ||
        !waitUntil([&] { return client.online(); }, 10000)) {
        std::fprintf(stderr, "relayd did not come online on the broker\n");
        return 1;
    }
    pause(500);  // the reading on opening, if any, is done

    std::vector<double> tookMs;
    int lost = 0;
    for (int round = 0; round < count; ++round) {
        const std::optional<double> took =
            client.setAndWait(round % 2 == 0 ? "ON" : "OFF", limitMs);
        if (took) {
            tookMs.push_back(*took);
        } else {
            ++lost;
        }
        pause(50);
    }
    client.finish();
    relayd.stop();
    stopProcess(broker);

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
