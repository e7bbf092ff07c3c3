// The seat of every command in relayd's traffic log: each line of a command and of its reply
// carries who sent it ("seat") and, over HTTP, the client's address ("client"), in the board's
// log, in the traffic events and so in the page. The seat comes from the X-Relay-Seat header
// and only ever takes one of the fixed names; relayd's own jobs are "relayd"; bytes that no
// command waited for carry none. Against a board on a pseudo-terminal behind the program.

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebSocket>
#include <QtTest>
#include <memory>

#include "support/answering_board.h"
#include "support/board_behind_relayd.h"
#include "support/relayd_http.h"
#include "support/relayd_process.h"
#include "tools/pty/pty_board.h"

using relay::pty::Answer;
using relay::testing::RelaydProcess;
using relay::testing::SharedFixture;
using namespace std::chrono_literals;
using relay::testing::answerAsABoardWith;

namespace {

constexpr int kWait = RelaydProcess::kWait;  // a bound for a loaded machine, never a timing
const QByteArray kNoHeader = "(none)";

QJsonObject post(const RelaydProcess& relayd, const QString& path, const QByteArray& seat) {
    QNetworkAccessManager network;
    QNetworkRequest request(relayd.url(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    if (seat != kNoHeader) {
        request.setRawHeader("X-Relay-Seat", seat);
    }
    return relay::testing::finished(network.post(request, QByteArray())).json;
}

QJsonArray logSince(const RelaydProcess& relayd, qint64 sinceMs) {
    return relay::testing::request(relayd, "GET",
                                   QStringLiteral("/api/boards/placa/log?since=%1").arg(sinceMs))
        .json["lines"]
        .toArray();
}

// The lines of `log` whose text is `line`.
QList<QJsonObject> linesOf(const QJsonArray& log, const QString& line) {
    QList<QJsonObject> found;
    for (const QJsonValue& value : log) {
        if (value["line"].toString() == line) {
            found.append(value.toObject());
        }
    }
    return found;
}

struct SeatedBoard : relay::testing::BoardBehindRelayd {
    bool start() {
        answerAsABoardWith(board, {.reply = "OK\r"});
        return serve(RelaydProcess::loopbackServer() +
                     RelaydProcess::boardSection("placa", board.slavePath()) + "\n") &&
               board.waitForCommands(7, std::chrono::milliseconds(kWait));
    }
};

// The traffic events of the board, as they come.
class TrafficEvents {
public:
    explicit TrafficEvents(const RelaydProcess& relayd) {
        QObject::connect(
            &socket_, &QWebSocket::textMessageReceived, &socket_, [this](const QString& text) {
                const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
                if (event["type"].toString() == u"traffic") {
                    lines_.append(event);
                }
            });
        QSignalSpy connected(&socket_, &QWebSocket::connected);
        socket_.open(relayd.url(QStringLiteral("/api/events"), QStringLiteral("ws")));
        connected.wait(kWait);
    }
    // Waits for the traffic event of `line`.
    QJsonObject waitFor(const QString& line) {
        const QDeadlineTimer deadline(kWait);
        while (!deadline.hasExpired()) {
            for (const QJsonObject& event : lines_) {
                if (event["line"].toString() == line) {
                    return event;
                }
            }
            QSignalSpy spy(&socket_, &QWebSocket::textMessageReceived);
            spy.wait(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
        return {};
    }

private:
    QWebSocket socket_;
    QList<QJsonObject> lines_;
};

}  // namespace

class RelaydSeatTest : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { fixture_.reset(); }

    // The header names the seat; anything it does not name exactly (whatever its case or
    // spaces) is "api", a name of the fixed set, so no text of a client's reaches the log.
    // The command and its reply carry the seat and the client's address, in the log and in
    // the events alike; the command is the same whatever the seat.
    void eachCommandCarriesItsSeat_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("seat");
        QTest::newRow("no header") << kNoHeader << QStringLiteral("api");
        QTest::newRow("the window") << QByteArray("janela") << QStringLiteral("janela");
        QTest::newRow("the page") << QByteArray("pagina") << QStringLiteral("página");
        QTest::newRow("relayctl") << QByteArray("relayctl") << QStringLiteral("relayctl");
        QTest::newRow("case and spaces") << QByteArray(" JANELA ") << QStringLiteral("janela");
        QTest::newRow("MQTT claimed over HTTP") << QByteArray("mqtt") << QStringLiteral("api");
        QTest::newRow("relayd claimed") << QByteArray("relayd") << QStringLiteral("api");
        QTest::newRow("the display name's UTF-8")
            << QStringLiteral("página").toUtf8() << QStringLiteral("api");
        QTest::newRow("markup") << QByteArray("<b>janela</b>") << QStringLiteral("api");
        QTest::newRow("long") << QByteArray(4000, 'j') << QStringLiteral("api");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("api");
    }
    void eachCommandCarriesItsSeat() {
        QFETCH(QByteArray, header);
        QFETCH(QString, seat);
        SeatedBoard* fixture = fixture_.get();
        QVERIFY(fixture != nullptr);
        TrafficEvents events(fixture->relayd);
        const qint64 since = QDateTime::currentMSecsSinceEpoch();
        const qsizetype before = fixture->board.commands().size();

        const QJsonObject answer = post(fixture->relayd, "/api/boards/placa/relays/4/off", header);
        QCOMPARE(answer["error"].toString(), QString());
        QVERIFY(fixture->board.waitForCommands(before + 2, std::chrono::milliseconds(kWait)));
        QCOMPARE(fixture->board.commands().value(before), QByteArray("3;4;D;\r"));

        const QJsonArray log = logSince(fixture->relayd, since);
        for (const QString& line : {QStringLiteral("[>] 3;4;D;\\r"), QStringLiteral("[<] OK\\r")}) {
            const QList<QJsonObject> logged = linesOf(log, line);
            QCOMPARE(logged.size(), 1);
            QCOMPARE(logged[0]["seat"].toString(), seat);
            QCOMPARE(logged[0]["client"].toString(), QStringLiteral("127.0.0.1"));
            const QJsonObject event = events.waitFor(line);
            QCOMPARE(event["seat"].toString(), seat);
            QCOMPARE(event["client"].toString(), QStringLiteral("127.0.0.1"));
        }
        // The read-back that follows the switch is part of the same job: the same seat.
        const QList<QJsonObject> readBack = linesOf(log, QStringLiteral("[>] 2;4;\\r"));
        QCOMPARE(readBack.size(), 1);
        QCOMPARE(readBack[0]["seat"].toString(), seat);
    }

    // relayd's own jobs (the states read on opening) are "relayd", with no client; bytes
    // that no command waited for are no one's.
    void relaydsOwnLinesAndStrayBytes() {
        SeatedBoard* fixture = fixture_.get();
        QVERIFY(fixture != nullptr);
        const QJsonArray log = logSince(fixture->relayd, 0);
        const QList<QJsonObject> opening = linesOf(log, QStringLiteral("[>] 2;1;\\r"));
        QVERIFY(!opening.isEmpty());
        QCOMPARE(opening[0]["seat"].toString(), QStringLiteral("relayd"));
        QVERIFY(!opening[0].contains("client"));

        // Once a read of the test's own is answered, no command waits for a reply (the
        // opening's last read among them, when this runs first): what the board sends then
        // is no one's.
        const QJsonObject read =
            post(fixture->relayd, "/api/boards/placa/relays/1/read", "relayctl");
        QCOMPARE(read["error"].toString(), QString());
        QCOMPARE(read["exchanges"].toArray().size(), 1);
        TrafficEvents events(fixture->relayd);
        fixture->board.send("ruido\r");
        const QJsonObject stray = events.waitFor(QStringLiteral("[<] ruido\\r"));
        QVERIFY(!stray.isEmpty());
        QVERIFY(!stray.contains("seat"));
        QVERIFY(!stray.contains("client"));
        QVERIFY(stray.contains("seq"));  // the keys before the seat are all there
        QVERIFY(stray.contains("timeMs"));
    }

    // Jobs of several seats queued at once behind the board (each exchange holds the line for
    // the reply's silence, 100 ms, far longer than the posts take to come in): each line goes
    // with the seat of the job it belongs to, whatever the order the lane takes them in. No
    // state is read, on opening or after a switch: each job is its one command.
    void queuedJobsKeepTheirSeats() {
        relay::testing::BoardBehindRelayd fixture;
        answerAsABoardWith(fixture.board, {.reply = "OK\r"});
        QVERIFY(fixture.serve(
            RelaydProcess::loopbackServer() +
            RelaydProcess::boardSection("placa", fixture.board.slavePath(), "read_back = false\n") +
            "\n"));
        QVERIFY(fixture.relayd.waitToSay("placa placa aberta"));
        const qint64 since = QDateTime::currentMSecsSinceEpoch();
        const QList<QPair<QByteArray, QString>> seats{{"janela", "janela"},
                                                      {"relayctl", "relayctl"},
                                                      {"pagina", "página"},
                                                      {kNoHeader, "api"}};
        QNetworkAccessManager network;
        QList<QNetworkReply*> replies;
        for (int relay = 1; relay <= 7; ++relay) {
            const QByteArray header = seats[(relay - 1) % seats.size()].first;
            QNetworkRequest request(
                fixture.relayd.url(QStringLiteral("/api/boards/placa/relays/%1/off").arg(relay)));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            if (header != kNoHeader) {
                request.setRawHeader("X-Relay-Seat", header);
            }
            replies.append(network.post(request, QByteArray()));
        }
        for (QNetworkReply* reply : replies) {
            QCOMPARE(relay::testing::finished(reply).status, 200);
        }
        const QJsonArray log = logSince(fixture.relayd, since);
        for (int relay = 1; relay <= 7; ++relay) {
            const QList<QJsonObject> sent =
                linesOf(log, QStringLiteral("[>] 3;%1;D;\\r").arg(relay));
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent[0]["seat"].toString(), seats[(relay - 1) % seats.size()].second);
        }
    }

private:
    SharedFixture<SeatedBoard> fixture_;
};

QTEST_GUILESS_MAIN(RelaydSeatTest)
#include "relayd_seat_test.moc"
