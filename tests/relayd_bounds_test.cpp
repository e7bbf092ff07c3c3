// relayd, the program, against hostile clients: each attack must end with the client closed
// or refused within its bound, relayd's resident memory (its peak, VmHWM) under a bound far
// below what an unbounded server holds, and a legitimate client answered right after (and,
// during a flood of connections, all along). The attacking sockets never read what relayd
// sends them (a read buffer of a few bytes keeps the system from taking it in for them),
// so that relayd's output for them piles up as it would for a peer that stalls.
//
// relayd's timeouts are shortened through its environment (RELAYD_REQUEST_TIMEOUT_MS,
// RELAYD_IDLE_TIMEOUT_MS); every wait is bounded by kWait, a bound for a loaded machine.
// Each row prints what it measured.

#include <sys/resource.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "relayd/connection_bound.h"
#include "support/relayd_process.h"
#include "tools/pty/pty_board.h"

using relay::pty::Answer;
using relay::pty::PtyBoard;
using relay::testing::RelaydProcess;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 30000;  // ms: a bound for a loaded machine, never a timing check
// What relayd may hold at its peak under any of these attacks: a few times its own size,
// where an unbounded server holds hundreds of megabytes or dies.
constexpr qint64 kMostMemoryKb = 96 * 1024;
// What an attack sends at most (it stops earlier when relayd closes it).
constexpr qint64 kMostSent = 256 << 20;
constexpr int kRequestTimeoutMs = 1500;
constexpr int kIdleTimeoutMs = 3000;

// A field of /proc/PID/status, in kB; -1 when unreadable.
qint64 statusKb(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

int descriptors(qint64 pid) {
    return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

// A WebSocket frame as a client sends it (masked, with a zero mask): `declared` is the
// payload length written in its header, the payload's own size when -1.
QByteArray frame(quint8 first, const QByteArray& payload, qint64 declared = -1) {
    const quint64 length = declared < 0 ? static_cast<quint64>(payload.size()) : declared;
    QByteArray bytes(1, static_cast<char>(first));
    if (length < 126) {
        bytes.append(static_cast<char>(0x80 | length));
    } else if (length < 65536) {
        bytes.append(static_cast<char>(0x80 | 126));
        bytes.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xff));
    } else {
        bytes.append(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes.append(static_cast<char>((length >> shift) & 0xff));
        }
    }
    return bytes + QByteArray(4, '\0') + payload;
}

QByteArray repeated(const QByteArray& unit, qint64 atLeast) {
    QByteArray bytes;
    while (bytes.size() < atLeast) {
        bytes += unit;
    }
    return bytes;
}

struct Served {
    QTemporaryDir dir;
    PtyBoard board;
    RelaydProcess relayd{dir};

    // relayd on one board, with the descriptor limit of its service (1024).
    bool start() {
        board.answerWith([](const QByteArray& command) {
            return Answer{{5ms, "R:" + command.chopped(1)}};
        });
        qputenv("RELAYD_REQUEST_TIMEOUT_MS", QByteArray::number(kRequestTimeoutMs));
        qputenv("RELAYD_IDLE_TIMEOUT_MS", QByteArray::number(kIdleTimeoutMs));
        if (!relayd.writeConfig(RelaydProcess::loopbackServer() +
                                RelaydProcess::boardSection("b", board.slavePath())) ||
            !relayd.start()) {
            return false;
        }
        const rlimit limit{1024, 1024};
        return prlimit(static_cast<pid_t>(relayd.pid()), RLIMIT_NOFILE, &limit, nullptr) == 0;
    }

    // A legitimate client's GET: its status, 0 when it got no answer.
    int get(const QString& path = QStringLiteral("/api/boards/b")) {
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(relayd.url(path)));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished()) {
            finished.wait(kWait);
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        return status;
    }

    qint64 peakKb() const { return statusKb(relayd.pid(), "VmHWM"); }
    qint64 residentKb() const { return statusKb(relayd.pid(), "VmRSS"); }
};

// A client that connects and then takes in only a few bytes of what relayd sends.
std::unique_ptr<QTcpSocket> stalledClient(const RelaydProcess& relayd) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->setReadBufferSize(512);
    socket->connectToHost(QHostAddress::LocalHost, relayd.port());
    socket->waitForConnected(kWait);
    return socket;
}

// The opening of a WebSocket on /api/events, read up to the end of relayd's answer.
bool openWebSocket(QTcpSocket& socket, const RelaydProcess& relayd) {
    socket.write(
        "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(relayd.port()) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray answer;
    const QDeadlineTimer deadline(kWait);
    while (!answer.contains("\r\n\r\n") && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0) {
            socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        }
        answer += socket.read(1);
    }
    return answer.startsWith("HTTP/1.1 101");
}

// Sends `opening` once and `unit` over and over, never reading, until relayd closes the
// connection or kMostSent bytes went out; then reads, to see the end. Whether relayd
// closed it.
bool sendUntilClosed(QTcpSocket& socket, const QByteArray& opening, const QByteArray& unit) {
    const QByteArray chunk = repeated(unit, 256 * 1024);
    socket.write(opening);
    qint64 sent = opening.size();
    const QDeadlineTimer deadline(kWait);
    while (socket.state() == QAbstractSocket::ConnectedState && sent < kMostSent &&
           !deadline.hasExpired()) {
        if (socket.bytesToWrite() < 4 * chunk.size()) {
            socket.write(chunk);
            sent += chunk.size();
        } else {
            socket.waitForBytesWritten(100);
        }
    }
    qInfo("sent %lld bytes", sent);
    socket.setReadBufferSize(0);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.readAll();
        socket.waitForReadyRead(100);
    }
    return socket.state() != QAbstractSocket::ConnectedState;
}

enum class Attack { PingsUnread, HugeFrame, EndlessMessage, PipelinedLogs };

}  // namespace

Q_DECLARE_METATYPE(Attack)

class RelaydBoundsTest : public QObject {
    Q_OBJECT

private slots:
    void oneClientIsClosedWithinItsBound_data();
    void oneClientIsClosedWithinItsBound();
    void unendedHeadsAreRefusedAndTheirMemoryGiven();
    void floodOfSlowAndIdleConnectionsLeavesRoom();
};

void RelaydBoundsTest::oneClientIsClosedWithinItsBound_data() {
    QTest::addColumn<Attack>("attack");
    QTest::newRow("pings whose pongs are never read") << Attack::PingsUnread;
    QTest::newRow("a frame declaring 1 GiB") << Attack::HugeFrame;
    QTest::newRow("fragments of a message without end") << Attack::EndlessMessage;
    QTest::newRow("pipelined log requests never read") << Attack::PipelinedLogs;
}

void RelaydBoundsTest::oneClientIsClosedWithinItsBound() {
    QFETCH(Attack, attack);
    Served served;
    QVERIFY(served.start());
    const qint64 before = served.peakKb();
    std::unique_ptr<QTcpSocket> client = stalledClient(served.relayd);
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);

    bool closed = false;
    const QByteArray text(1000, 'a');
    switch (attack) {
        case Attack::PingsUnread:
            QVERIFY(openWebSocket(*client, served.relayd));
            closed = sendUntilClosed(*client, {}, frame(0x89, QByteArray(125, 'p')));
            break;
        case Attack::HugeFrame:
            QVERIFY(openWebSocket(*client, served.relayd));
            closed =
                sendUntilClosed(*client, frame(0x82, {}, qint64(1) << 30), QByteArray(4096, 'x'));
            break;
        case Attack::EndlessMessage:
            QVERIFY(openWebSocket(*client, served.relayd));
            closed = sendUntilClosed(*client, frame(0x01, text), frame(0x00, text));
            break;
        case Attack::PipelinedLogs:
            closed =
                sendUntilClosed(*client, {}, "GET /api/boards/b/log HTTP/1.1\r\nHost: x\r\n\r\n");
            break;
    }
    const qint64 peak = served.peakKb();
    qInfo("relayd's peak resident memory: %lld kB before, %lld kB under the attack", before, peak);
    QVERIFY(closed);
    QVERIFY2(peak < kMostMemoryKb, qPrintable(QStringLiteral("%1 kB").arg(peak)));
    QCOMPARE(served.get(), 200);
}

// Connections that each send a head of 64 KB that never ends, 500 at a time: each is
// refused at the head's bound, and what they took is given back once they have closed.
void RelaydBoundsTest::unendedHeadsAreRefusedAndTheirMemoryGiven() {
    Served served;
    QVERIFY(served.start());
    const QByteArray head = "GET /api/boards HTTP/1.1\r\nX-Long: " + QByteArray(64 * 1024, 'a');
    int refused = 0;
    for (int wave = 0; wave < 10; ++wave) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 500; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, served.relayd.port());
            sockets.push_back(std::move(socket));
        }
        for (auto& socket : sockets) {
            if (socket->waitForConnected(kWait)) {
                socket->write(head);
            }
        }
        const QDeadlineTimer deadline(kWait);
        for (auto& socket : sockets) {
            while (socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
                socket->waitForDisconnected(100);
            }
            QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
            refused += socket->readAll().startsWith("HTTP/1.1 431") ? 1 : 0;
        }
    }
    QCOMPARE(served.get(), 200);
    QTest::qWait(500);  // relayd gives freed memory back a moment after the last close
    const qint64 peak = served.peakKb();
    const qint64 resident = served.residentKb();
    qInfo("5000 unended heads: %d answered 431; relayd's peak %lld kB, %lld kB after", refused,
          peak, resident);
    QVERIFY(refused > 0);
    QVERIFY2(peak < kMostMemoryKb, qPrintable(QStringLiteral("%1 kB").arg(peak)));
    QVERIFY2(resident < kMostMemoryKb / 2, qPrintable(QStringLiteral("%1 kB").arg(resident)));
}

// 1100 connections, more than relayd's descriptors, half of them idle and half trickling a
// head a byte at a time, each reopened as soon as relayd closes it: a legitimate client is
// answered all along, relayd never holds more descriptors than its caps allow, and once the
// attacker stops reopening, relayd closes every connection it still holds, however they
// trickle.
void RelaydBoundsTest::floodOfSlowAndIdleConnectionsLeavesRoom() {
    Served served;
    QVERIFY(served.start());
    const qint64 pid = served.relayd.pid();
    QCOMPARE(served.get(), 200);  // the board open, and one client served and gone
    QTest::qWait(200);
    const int quiet = descriptors(pid) + 2;
    const QByteArray head =
        "GET /api/boards HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(4000, 's');
    struct Loris {
        std::unique_ptr<QTcpSocket> socket;
        qsizetype sent = 0;
    };
    std::vector<Loris> flood(1100);
    bool reopening = true;
    int closedByRelayd = 0;
    const auto open = [&](Loris& loris) {
        loris.socket = std::make_unique<QTcpSocket>();
        loris.socket->setReadBufferSize(512);
        loris.sent = 0;
        loris.socket->connectToHost(QHostAddress::LocalHost, served.relayd.port());
    };
    for (Loris& loris : flood) {
        open(loris);
    }
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        for (size_t i = 0; i < flood.size(); ++i) {
            Loris& loris = flood[i];
            if (loris.socket->state() == QAbstractSocket::UnconnectedState) {
                if (!reopening) {
                    continue;
                }
                ++closedByRelayd;
                open(loris);
            }
            if (i % 2 == 0 && loris.socket->state() == QAbstractSocket::ConnectedState) {
                loris.socket->write(head.mid(loris.sent++ % head.size(), 1));
            }
        }
    });
    trickle.start(200);

    qint64 slowest = 0;
    int mostDescriptors = 0;
    QElapsedTimer flooding;
    flooding.start();
    while (flooding.elapsed() < 4 * kIdleTimeoutMs) {
        QElapsedTimer answering;
        answering.start();
        QCOMPARE(served.get(), 200);
        slowest = std::max(slowest, answering.elapsed());
        mostDescriptors = std::max(mostDescriptors, descriptors(pid));
        QTest::qWait(100);
    }
    reopening = false;
    // An idle socket that the system took in while relayd's queue of new connections was
    // full may never have reached relayd: what relayd holds is told by its descriptors.
    const QDeadlineTimer deadline(kWait);
    const auto allClosed = [&] {
        for (size_t i = 0; i < flood.size(); i += 2) {
            if (flood[i].socket->state() != QAbstractSocket::UnconnectedState) {
                return false;
            }
        }
        return descriptors(pid) <= quiet;
    };
    while (!allClosed() && !deadline.hasExpired()) {
        QTest::qWait(100);
    }
    trickle.stop();
    qInfo(
        "flood of 1100: slowest legitimate answer %lld ms, at most %d descriptors, %d closed "
        "by relayd, peak %lld kB",
        slowest, mostDescriptors, closedByRelayd, served.peakKb());
    QVERIFY(allClosed());
    QVERIFY(mostDescriptors <=
            relay::relayd::kMostConnections + relay::relayd::kMostEventClients + 64);
    QCOMPARE(served.get(), 200);
}

QTEST_MAIN(RelaydBoundsTest)
#include "relayd_bounds_test.moc"
