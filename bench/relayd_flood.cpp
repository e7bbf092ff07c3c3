// How long a legitimate client waits while another source floods the same board: relayd
// serving the simulated board (its logic on a pseudo-terminal) to HTTP and to a mosquitto
// broker of its own.
//
//   HTTP flood: --http POSTs (default 1000) dropped at once, each on its connection, while an
//   MQTT client sets relay 1 ON and OFF in turn (--legit times) and waits for its state;
//   MQTT flood: --mqtt set messages (default 5000) published at once by mosquitto_pub, while
//   an HTTP client switches relay 1 (--legit times) and waits for each answer.
//
// Prints, for each flood, the slowest and the median legitimate wait, how the flood was
// answered (taken, refused) and when its last refusal came.
//
//   relay-bench-relayd-flood --relayd PATH [--http 1000] [--mqtt 5000] [--legit 10]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "support/options.h"
#include "support/relayd_on_broker.h"
#include "tools/pty/thread_board.h"

using namespace relay::bench;

namespace {

struct Waits {
    std::vector<double> ms;
    int lost = 0;

    void print(const char* what) {
        std::sort(ms.begin(), ms.end());
        std::printf("  %s: %zu answered, median %.0f ms, slowest %.0f ms, %d lost\n", what,
                    ms.size(), ms.empty() ? 0.0 : ms[ms.size() / 2], ms.empty() ? 0.0 : ms.back(),
                    lost);
    }
};

// One POST on a connection of its own; its status once it came, and when.
class RawPost {
public:
    RawPost(quint16 port, const QByteArray& path, const QElapsedTimer& clock) : clock_(clock) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        socket_.write("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                      "\r\nContent-Length: 0\r\n\r\n");
        QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] {
            answer_ += socket_.readAll();
            if (status_ == 0 && answer_.size() >= 12) {
                status_ = answer_.mid(9, 3).toInt();
                atMs_ = clock_.elapsed();
            }
        });
    }
    int status() const { return status_; }
    qint64 atMs() const { return atMs_; }

private:
    const QElapsedTimer& clock_;
    QTcpSocket socket_;
    QByteArray answer_;
    int status_ = 0;
    qint64 atMs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int httpFlood = relay::bench::intOption(arguments, QStringLiteral("--http"), 1000);
    const int mqttFlood = relay::bench::intOption(arguments, QStringLiteral("--mqtt"), 5000);
    const int legit = relay::bench::intOption(arguments, QStringLiteral("--legit"), 10);
    const QString relaydPath = relaydWithBroker(arguments);
    if (relaydPath.isEmpty()) {
        return 2;
    }

    QTemporaryDir dir;
    relay::pty::ThreadBoard board;
    const quint16 mqttPort = freePort();
    QProcess broker;
    startBroker(broker, dir, mqttPort);
    pause(300);  // the broker listens
    RelaydRun relayd;
    relayd.start(relaydPath, dir,
                 "[server]\nlisten = 127.0.0.1\nport = 0\n[mqtt]\nhost = 127.0.0.1\nport = " +
                     QByteArray::number(mqttPort) +
                     "\nclient_id = flood\n[b]\nport = " + board.slavePath().toUtf8() + "\n");
    const quint16 httpPort = relayd.waitForPort(10000);

    RelayOneWatch client(mqttPort, QStringLiteral("flood-legit"));
    client.start();
    if (httpPort == 0 || !waitUntil([&] { return client.online(); }, 10000)) {
        std::fprintf(stderr, "relayd did not start\n%s", relayd.said().constData());
        return 1;
    }
    pause(1000);  // the states read on opening

    // The HTTP flood, MQTT legitimate.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<RawPost>> posts;
    for (int i = 0; i < httpFlood; ++i) {
        posts.push_back(std::make_unique<RawPost>(httpPort, "/api/boards/b/relays/2/off", clock));
    }
    Waits mqttWaits;
    for (int round = 0; round < legit; ++round) {
        const std::optional<double> took = client.setAndWait(round % 2 == 0 ? "ON" : "OFF", 60000);
        if (took) {
            mqttWaits.ms.push_back(*took);
        } else {
            ++mqttWaits.lost;
        }
    }
    waitUntil(
        [&] {
            return std::all_of(posts.begin(), posts.end(),
                               [](const auto& post) { return post->status() != 0; });
        },
        120000);
    int taken = 0;
    int refused = 0;
    qint64 lastRefusalMs = 0;
    for (const auto& post : posts) {
        taken += post->status() == 200 ? 1 : 0;
        if (post->status() == 429) {
            ++refused;
            lastRefusalMs = std::max(lastRefusalMs, post->atMs());
        }
    }
    std::printf(
        "HTTP flood of %d POSTs: %d taken, %d refused (429), the last refusal after %lld "
        "ms\n",
        httpFlood, taken, refused, static_cast<long long>(lastRefusalMs));
    mqttWaits.print("MQTT set -> state meanwhile");
    posts.clear();
    pause(3000);  // the flood's taken jobs are done

    // The MQTT flood, HTTP legitimate.
    QProcess pub;
    pub.start(findProgram(QStringLiteral("mosquitto_pub")),
              {"-h", "127.0.0.1", "-p", QString::number(mqttPort), "-q", "1", "-t",
               "relay-panel/b/relay/2/set", "-l"});
    pub.waitForStarted(5000);
    QByteArray lines;
    for (int i = 0; i < mqttFlood; ++i) {
        lines += "OFF\n";
    }
    const std::size_t turnsBefore = board.turnCount();
    clock.restart();
    pub.write(lines);
    pub.closeWriteChannel();
    QNetworkAccessManager network;
    Waits httpWaits;
    for (int round = 0; round < legit; ++round) {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/api/boards/b/relays/1/on").arg(httpPort)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QElapsedTimer took;
        took.start();
        std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray()));
        if (waitUntil([&] { return reply->isFinished(); }, 60000) &&
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
            httpWaits.ms.push_back(double(took.nsecsElapsed()) / 1e6);
        } else {
            ++httpWaits.lost;
        }
    }
    // The flood is over once the board has heard nothing for 2 s.
    std::size_t turns = board.turnCount();
    qint64 lastTurnMs = clock.elapsed();
    while (waitUntil([&] { return board.turnCount() != turns; }, 2000)) {
        turns = board.turnCount();
        lastTurnMs = clock.elapsed();
    }
    int mqttTaken = 0;
    for (std::size_t i = turnsBefore; i < board.turnCount(); ++i) {
        mqttTaken += board.turn(i).command == "3;2;D;" ? 1 : 0;
    }
    const int mqttRefused = int(relayd.said().count("a fila da placa b"));
    std::printf(
        "MQTT flood of %d sets: %d taken, %d refused, the board busy with it for %lld "
        "ms\n",
        mqttFlood, mqttTaken, mqttRefused, static_cast<long long>(lastTurnMs));
    httpWaits.print("HTTP answer meanwhile");

    client.finish();
    relayd.stop();
    stopProcess(broker);
    return 0;
}
