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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>
#include <QtTest>
#include <memory>
#include <vector>

#include "relayd/connection_bound.h"
#include "support/board_behind_relayd.h"
#include "support/process_status.h"
#include "support/relayd_http.h"
#include "support/relayd_process.h"
#include "tools/pty/pty_board.h"

using relay::pty::Answer;
using relay::pty::PtyBoard;
using relay::testing::openDescriptors;
using relay::testing::RelaydProcess;
using relay::testing::request;
using relay::testing::statusKb;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 30000;  // ms: a bound for a loaded machine, never a timing check
// What relayd may hold at its peak under any of these attacks: a few times its own size,
// where an unbounded server holds hundreds of megabytes or dies.
constexpr qint64 kMostMemoryKb = 96 * 1024;
// AddressSanitizer (relayd is built as the test is) holds freed memory back in quarantine
// and maps shadow memory, so its resident size says nothing of relayd's own: there the
// bounds on memory are not checked, only told.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

// Whether `kb` is under `bound`, where memory is measured.
bool under(qint64 kb, qint64 bound) {
    if (kMeasuresMemory && kb >= bound) {
        qWarning("%lld kB, over %lld kB", kb, bound);
        return false;
    }
    return true;
}
// What an attack sends at most (it stops earlier when relayd closes it).
constexpr qint64 kMostSent = 256 << 20;
constexpr int kRequestTimeoutMs = 1500;
constexpr int kIdleTimeoutMs = 3000;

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

struct Served : relay::testing::BoardBehindRelayd {
    // relayd on one board that answers each command after `delay`, with the descriptor limit
    // of its service (1024).
    bool start(std::chrono::milliseconds delay = 5ms) {
        board.answerWith([delay](const QByteArray& command) {
            return Answer{{delay, "R:" + command.chopped(1)}};
        });
        qputenv("RELAYD_REQUEST_TIMEOUT_MS", QByteArray::number(kRequestTimeoutMs));
        qputenv("RELAYD_IDLE_TIMEOUT_MS", QByteArray::number(kIdleTimeoutMs));
        if (!serve(RelaydProcess::loopbackServer() +
                   RelaydProcess::boardSection("b", board.slavePath(), "read_back = false\n"))) {
            return false;
        }
        const rlimit limit{1024, 1024};
        return prlimit(static_cast<pid_t>(relayd.pid()), RLIMIT_NOFILE, &limit, nullptr) == 0 &&
               boardOpen();
    }

    // The board opens from relayd's loop once it runs: a loaded machine may take a while.
    bool boardOpen() {
        const QDeadlineTimer deadline(kWait);
        while (!deadline.hasExpired()) {
            if (request(relayd, "GET", "/api/boards/b").json["open"].toBool()) {
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    // A legitimate client's GET: its status, 0 when it got no answer.
    int get(const QString& path = QStringLiteral("/api/boards/b")) {
        return request(relayd, "GET", path).status;
    }

    // A full traffic log (a megabyte or so as JSON): the board's unsolicited bytes, cut into
    // lines of 255.
    bool fillLog() {
        board.send(QByteArray(255 * 5000, 'x'));
        const QDeadlineTimer deadline(kWait);
        while (!deadline.hasExpired()) {
            if (request(relayd, "GET", "/api/boards/b/log").json["lines"].toArray().size() >=
                4000) {
                return true;
            }
            QTest::qWait(100);
        }
        return false;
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
// The requests of `bytes` addressed to relayd on `port`, as a client names it: "Host: x"
// stands for relayd's own address, and a request line with no Host after it gets one, so
// that each row tests its bound rather than relayd's refusal of a foreign Host.
QByteArray addressed(QByteArray bytes, quint16 port) {
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    bytes.replace("Host: x\r\n", host);
    const QByteArray lineEnd = " HTTP/1.1\r\n";
    for (qsizetype at = bytes.indexOf(lineEnd); at >= 0; at = bytes.indexOf(lineEnd, at)) {
        at += lineEnd.size();
        if (!bytes.mid(at, 6).startsWith("Host: ")) {
            bytes.insert(at, host);
        }
    }
    return bytes;
}

// connection or kMostSent bytes went out; then reads, to see the end. Whether relayd
// closed it. With a pause, each unit goes out on its own, that long after the one before,
// so that relayd reads each alone.
bool sendUntilClosed(QTcpSocket& socket, const QByteArray& opening, const QByteArray& unit,
                     int pauseMs = 0) {
    const QByteArray chunk =
        addressed(pauseMs > 0 ? unit : repeated(unit, 256 * 1024), socket.peerPort());
    socket.write(addressed(opening, socket.peerPort()));
    qint64 sent = opening.size();
    const QDeadlineTimer sending(kWait);
    while (socket.state() == QAbstractSocket::ConnectedState && sent < kMostSent &&
           !sending.hasExpired()) {
        if (socket.bytesToWrite() < 4 * chunk.size()) {
            socket.write(chunk);
            sent += chunk.size();
        } else {
            socket.waitForBytesWritten(100);
        }
        if (pauseMs > 0) {
            socket.waitForBytesWritten(100);
            QThread::msleep(pauseMs);
        }
    }
    qInfo("sent %lld bytes", sent);
    if (socket.state() != QAbstractSocket::ConnectedState && sent == opening.size()) {
        qWarning("closed before the attack began");
        return false;
    }
    socket.setReadBufferSize(0);
    const QDeadlineTimer ending(kWait);
    while (socket.state() == QAbstractSocket::ConnectedState && !ending.hasExpired()) {
        socket.readAll();
        socket.waitForReadyRead(100);
    }
    return socket.state() != QAbstractSocket::ConnectedState;
}

// Sends `bytes` on a new connection and reads everything relayd answers until it closes
// the connection; empty when it did not close it within kWait.
QByteArray exchange(const RelaydProcess& relayd, const QByteArray& bytes) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, relayd.port());
    if (!socket.waitForConnected(kWait)) {
        return {};
    }
    socket.write(addressed(bytes, relayd.port()));
    QByteArray answered;
    const QDeadlineTimer deadline(kWait);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        answered += socket.readAll();
    }
    answered += socket.readAll();
    return socket.state() == QAbstractSocket::UnconnectedState ? answered : QByteArray();
}

QByteArray command(const QByteArray& path, const QByteArray& more = {}) {
    return "POST /api/boards/b/" + path + " HTTP/1.1\r\nHost: x\r\n" + more + "\r\n";
}

const QByteArray kLogRequest = "GET /api/boards/b/log HTTP/1.1\r\nHost: x\r\n\r\n";

enum class Attack { PingsUnread, HugeFrame, EndlessMessage, PipelinedLogs, PacedLogs };

}  // namespace

Q_DECLARE_METATYPE(Attack)

class RelaydBoundsTest : public QObject {
    Q_OBJECT

private slots:
    void oneClientIsClosedWithinItsBound_data();
    void oneClientIsClosedWithinItsBound();
    void unendedHeadsAreRefusedAndTheirMemoryGiven();
    void badFramingIsRefusedSendingNothing_data();
    void badFramingIsRefusedSendingNothing();
    void requestBeforeTheAnswerIsNotCarriedOut();
    void connectionCloseIsHonoured();
    void eventClientsBeyondTheCapMakeTheOldestGiveWay();
    void floodOfSlowAndIdleConnectionsLeavesRoom();
};

void RelaydBoundsTest::oneClientIsClosedWithinItsBound_data() {
    QTest::addColumn<Attack>("attack");
    QTest::newRow("pings whose pongs are never read") << Attack::PingsUnread;
    QTest::newRow("a frame declaring 1 GiB") << Attack::HugeFrame;
    QTest::newRow("fragments of a message without end") << Attack::EndlessMessage;
    QTest::newRow("pipelined log requests never read") << Attack::PipelinedLogs;
    QTest::newRow("log requests one at a time never read") << Attack::PacedLogs;
}

void RelaydBoundsTest::oneClientIsClosedWithinItsBound() {
    QFETCH(Attack, attack);
    Served served;
    QVERIFY(served.start());
    if (attack == Attack::PipelinedLogs || attack == Attack::PacedLogs) {
        QVERIFY(served.fillLog());
    }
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
            closed = sendUntilClosed(*client, {}, kLogRequest);
            break;
        case Attack::PacedLogs:
            closed = sendUntilClosed(*client, {}, kLogRequest, 50);
            break;
    }
    const qint64 peak = served.peakKb();
    qInfo("relayd's peak resident memory: %lld kB before, %lld kB under the attack", before, peak);
    QVERIFY(closed);
    QVERIFY(under(peak, kMostMemoryKb));
    QCOMPARE(served.get(), 200);
}

void RelaydBoundsTest::badFramingIsRefusedSendingNothing_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    const QByteArray on = "relays/1/on";
    QTest::newRow("negative length")
        << command(on, "Content-Length: -2\r\n") + "{}" << QByteArray("400");
    QTest::newRow("length not a number")
        << command(on, "Content-Length: two\r\n") + "{}" << QByteArray("400");
    QTest::newRow("two lengths that differ")
        << command(on, "Content-Length: 2\r\nContent-Length: 20\r\n") + "{}" << QByteArray("400");
    QTest::newRow("length over the body bound")
        << command(on, "Content-Length: 5000\r\n") + QByteArray(5000, ' ') << QByteArray("413");
    QTest::newRow("chunked") << command(on, "Transfer-Encoding: chunked\r\n") +
                                    "2\r\n{}\r\n0\r\n\r\n"
                             << QByteArray("411");
    QTest::newRow("two commands in one read")
        << command(on, "Content-Length: 0\r\n") + command("relays/1/off", "Content-Length: 0\r\n")
        << QByteArray("400");
}

// Each is answered with its error and "Connection: close", then closed; the board gets none
// of it (a command after it is the only one the board receives).
void RelaydBoundsTest::badFramingIsRefusedSendingNothing() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    Served served;
    QVERIFY(served.start());
    const QByteArray answered = exchange(served.relayd, request);
    QVERIFY2(answered.startsWith("HTTP/1.1 " + status), answered.constData());
    QVERIFY(answered.contains("\r\nConnection: close\r\n"));
    QCOMPARE(answered.count("HTTP/1.1 "), 1);
    QVERIFY(QJsonDocument::fromJson(answered.mid(answered.indexOf("\r\n\r\n") + 4))
                .object()
                .contains("error"));
    const QByteArray next =
        exchange(served.relayd, command("relays/2/off", "Connection: close\r\n"));
    QVERIFY2(next.startsWith("HTTP/1.1 200"), next.constData());
    QCOMPARE(served.board.commands().size(), 1);
}

// A request sent while a command's answer is still due: the command is answered, with
// "Connection: close", and the connection closed; the later request is not carried out, so
// no answer is lost or given out of order.
void RelaydBoundsTest::requestBeforeTheAnswerIsNotCarriedOut() {
    Served served;
    QVERIFY(served.start(500ms));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, served.relayd.port());
    QVERIFY(socket.waitForConnected(kWait));
    socket.write(addressed(command("relays/1/off"), served.relayd.port()));
    QVERIFY(socket.waitForBytesWritten(kWait));
    QVERIFY(served.board.waitForCommands(1, std::chrono::milliseconds(kWait)));
    socket.write(addressed(command("relays/2/off") + "GET /api/boards HTTP/1.1\r\n\r\n",
                           served.relayd.port()));
    QByteArray answered;
    const QDeadlineTimer deadline(kWait);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        answered += socket.readAll();
    }
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(answered.startsWith("HTTP/1.1 200"), answered.constData());
    QCOMPARE(answered.count("HTTP/1.1 "), 1);
    QVERIFY(answered.contains("\r\nConnection: close\r\n"));
    QCOMPARE(served.board.commands().size(), 1);
    QCOMPARE(served.get(), 200);
}

// Answered, then closed by relayd; and HTTP/1.1's keep-alive otherwise: two requests, each
// after the other's answer, on one connection.
void RelaydBoundsTest::connectionCloseIsHonoured() {
    Served served;
    QVERIFY(served.start());
    const QByteArray answered =
        exchange(served.relayd, "GET /api/boards HTTP/1.1\r\nConnection: close\r\n\r\n");
    QVERIFY2(answered.startsWith("HTTP/1.1 200"), answered.constData());
    QVERIFY(answered.contains("\r\nConnection: close\r\n"));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, served.relayd.port());
    QVERIFY(socket.waitForConnected(kWait));
    for (int i = 0; i < 2; ++i) {
        socket.write(addressed("GET /api/boards HTTP/1.1\r\n\r\n", served.relayd.port()));
        QByteArray got;
        const QDeadlineTimer deadline(kWait);
        while (!got.contains("\"boards\"") && !deadline.hasExpired() &&
               socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(100);
            got += socket.readAll();
        }
        QVERIFY2(got.startsWith("HTTP/1.1 200"), got.constData());
    }
}

// One client more than the cap: the oldest is closed to make room, every later one stays,
// and the newest gets the events.
void RelaydBoundsTest::eventClientsBeyondTheCapMakeTheOldestGiveWay() {
    Served served;
    QVERIFY(served.start());
    std::vector<std::unique_ptr<QWebSocket>> clients;
    for (int i = 0; i <= relay::relayd::kMostEventClients; ++i) {
        auto client = std::make_unique<QWebSocket>();
        QSignalSpy connected(client.get(), &QWebSocket::connected);
        client->open(served.relayd.url(QStringLiteral("/api/events"), "ws"));
        QVERIFY(connected.wait(kWait));
        clients.push_back(std::move(client));
    }
    QWebSocket& oldest = *clients.front();
    if (oldest.state() != QAbstractSocket::UnconnectedState) {
        QSignalSpy closed(&oldest, &QWebSocket::disconnected);
        QVERIFY(closed.wait(kWait));
    }
    QSignalSpy event(clients.back().get(), &QWebSocket::textMessageReceived);
    QVERIFY(exchange(served.relayd, command("relays/3/off", "Connection: close\r\n"))
                .startsWith("HTTP/1.1 200"));
    QVERIFY(event.wait(kWait));
    for (size_t i = 1; i < clients.size(); ++i) {
        QCOMPARE(clients[i]->state(), QAbstractSocket::ConnectedState);
    }
}

// Connections that each send a head of 60 KB that never ends, 500 at a time, 5000 in all:
// each is refused at the head's bound and closed, a legitimate client is answered in each
// wave, and what they took is given back once they have closed.
void RelaydBoundsTest::unendedHeadsAreRefusedAndTheirMemoryGiven() {
    Served served;
    QVERIFY(served.start());
    const QByteArray head = "GET /api/boards HTTP/1.1\r\nX-Long: " + QByteArray(60 * 1024, 'a');
    int refused = 0;
    int leftOpen = 0;
    int unanswered = 0;
    qint64 slowest = 0;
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
                socket->flush();
            }
        }
        QElapsedTimer answering;
        answering.start();
        unanswered += served.get() == 200 ? 0 : 1;
        slowest = std::max(slowest, answering.elapsed());
        // Each wave has the whole bound to be closed: on a loaded machine ten waves of
        // 500 connections take longer than one bound, while none of them may stay open.
        const QDeadlineTimer deadline(kWait);
        for (auto& socket : sockets) {
            while (socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
                socket->waitForDisconnected(100);
            }
            leftOpen += socket->state() == QAbstractSocket::UnconnectedState ? 0 : 1;
            refused += socket->readAll().startsWith("HTTP/1.1 431") ? 1 : 0;
        }
    }
    const int status = served.get();
    QTest::qWait(500);  // relayd gives freed memory back a moment after the last close
    const qint64 peak = served.peakKb();
    const qint64 resident = served.residentKb();
    qInfo(
        "5000 unended heads: %d answered 431, %d left open; relayd's peak %lld kB, %lld kB "
        "after",
        refused, leftOpen, peak, resident);
    qInfo("legitimate requests during the waves: %d unanswered, the slowest answer %lld ms",
          unanswered, slowest);
    QCOMPARE(unanswered, 0);
    QCOMPARE(leftOpen, 0);
    QVERIFY(refused > 0);
    QCOMPARE(status, 200);
    QVERIFY(under(peak, kMostMemoryKb));
    QVERIFY(under(resident, kMostMemoryKb / 2));
}

// 1300 connections, more than relayd's descriptors, half of them idle and half trickling a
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
    const int quiet = openDescriptors(pid) + 2;
    const QByteArray head =
        "GET /api/boards HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(4000, 's');
    struct Loris {
        std::unique_ptr<QTcpSocket> socket;
        qsizetype sent = 0;
    };
    std::vector<Loris> flood(1300);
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
    // Reopened a hundred at a time: a few hundred new connections a second, each making an
    // older one give way once relayd is at its cap.
    constexpr int kMostReopenedAtOnce = 100;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        int reopened = 0;
        for (size_t i = 0; i < flood.size(); ++i) {
            Loris& loris = flood[i];
            if (loris.socket->state() == QAbstractSocket::UnconnectedState) {
                if (!reopening || reopened == kMostReopenedAtOnce) {
                    continue;
                }
                ++closedByRelayd;
                ++reopened;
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
    int unanswered = 0;
    QElapsedTimer flooding;
    flooding.start();
    while (flooding.elapsed() < 4 * kIdleTimeoutMs) {
        QElapsedTimer answering;
        answering.start();
        unanswered += served.get() == 200 ? 0 : 1;
        slowest = std::max(slowest, answering.elapsed());
        mostDescriptors = std::max(mostDescriptors, openDescriptors(pid));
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
        return openDescriptors(pid) <= quiet;
    };
    while (!allClosed() && !deadline.hasExpired()) {
        QTest::qWait(100);
    }
    trickle.stop();
    qInfo(
        "flood of 1300: %d legitimate requests unanswered, the slowest answer %lld ms; at "
        "most %d descriptors; %d closed by relayd; peak %lld kB",
        unanswered, slowest, mostDescriptors, closedByRelayd, served.peakKb());
    QCOMPARE(unanswered, 0);
    QVERIFY(allClosed());
    QVERIFY(mostDescriptors <=
            relay::relayd::kMostConnections + relay::relayd::kMostEventClients + 64);
    QCOMPARE(served.get(), 200);
}

QTEST_MAIN(RelaydBoundsTest)
#include "relayd_bounds_test.moc"
