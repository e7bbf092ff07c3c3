// relayd's WebSocket of live events, as a client that (re)connects relies on it: the
// snapshot is the first message (every board, or the one asked for), a reload tells of each
// board added and removed, and the end of relayd closes every client with 1001.

#include <signal.h>

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>
#include <set>

#include "support/answering_board.h"
#include "support/board_behind_relayd.h"
#include "support/relayd_http.h"
#include "support/relayd_process.h"
#include "tools/pty/pty_board.h"

using relay::pty::Answer;
using relay::pty::PtyBoard;
using relay::testing::RelaydProcess;
using relay::testing::SharedFixture;
using namespace std::chrono_literals;
using relay::testing::answerAsABoard;
using relay::testing::answerAsABoardWith;

namespace {

constexpr int kWait = RelaydProcess::kWait;  // a bound for a loaded machine, never a timing

QByteArray boardGroup(const QString& name, const QString& port, const QByteArray& more = {}) {
    return RelaydProcess::boardSection(name, port, more) + "\n";
}

int post(const RelaydProcess& relayd, const QString& path) {
    return relay::testing::request(relayd, "POST", path).status;
}

// A client of the events: every message as it came, and how the server closed it.
class EventClient {
public:
    explicit EventClient(const RelaydProcess& relayd, const QString& query = {}) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                         [this](const QString& text) {
                             events_.append(QJsonDocument::fromJson(text.toUtf8()).object());
                         });
        socket_.open(relayd.url(QStringLiteral("/api/events") + query, QStringLiteral("ws")));
    }
    // Waits for the first `count` messages.
    bool waitForEvents(qsizetype count) {
        const QDeadlineTimer deadline(kWait);
        while (events_.size() < count && !deadline.hasExpired()) {
            QSignalSpy spy(&socket_, &QWebSocket::textMessageReceived);
            spy.wait(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
        return events_.size() >= count;
    }
    // Waits for a message of this type about this board; the message, or an empty one.
    QJsonObject waitFor(const QString& type, const QString& board) {
        const QDeadlineTimer deadline(kWait);
        for (qsizetype seen = 0; !deadline.hasExpired();) {
            for (; seen < events_.size(); ++seen) {
                if (events_[seen]["type"] == type && events_[seen]["board"] == board) {
                    return events_[seen];
                }
            }
            QSignalSpy spy(&socket_, &QWebSocket::textMessageReceived);
            spy.wait(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
        return {};
    }
    bool waitForClose() {
        if (socket_.state() != QAbstractSocket::UnconnectedState) {
            QSignalSpy spy(&socket_, &QWebSocket::disconnected);
            spy.wait(kWait);
        }
        return socket_.state() == QAbstractSocket::UnconnectedState;
    }
    QWebSocketProtocol::CloseCode closeCode() const { return socket_.closeCode(); }
    const QList<QJsonObject>& events() const { return events_; }

private:
    QWebSocket socket_;
    QList<QJsonObject> events_;
};

// Two boards behind one relayd: "lido" read once (relay 3 on) and polled all the while,
// "ausente" on no device.
struct ReadAndAbsent : relay::testing::BoardBehindRelayd {
    bool start() {
        answerAsABoardWith(board, {.on = {3}, .reply = "OK"});
        return serve(RelaydProcess::loopbackServer() +
                     boardGroup("lido", board.slavePath(), "poll_ms = 150\n") +
                     boardGroup("ausente", dir.filePath("no-such-device"))) &&
               board.waitForCommands(7, std::chrono::milliseconds(kWait)) &&
               post(relayd, "/api/boards/lido/read") == 200;
    }
};

QStringList namesOf(const QJsonArray& boards) {
    QStringList names;
    for (const QJsonValue& board : boards) {
        names.append(board["name"].toString());
    }
    return names;
}

}  // namespace

class RelaydEventsTest : public QObject {
    Q_OBJECT

private slots:
    // Two boards, one read (relay 3 on) and polled all the while, one on no device (one
    // relayd for every row). A client that connects while the polled board's events flow
    // gets the snapshot before any of them (it waits for `messages`: a client of the board
    // on no device hears nothing more), with each board's state as it stands: open or not
    // and why, and every relay's state with the time it was read.
    void theSnapshotComesFirst_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("boards");
        QTest::addColumn<int>("messages");
        QTest::newRow("every board") << QString() << QStringList{"lido", "ausente"} << 2;
        QTest::newRow("one board") << QStringLiteral("?board=lido") << QStringList{"lido"} << 2;
        QTest::newRow("a board that is down")
            << QStringLiteral("?board=ausente") << QStringList{"ausente"} << 1;
    }
    void theSnapshotComesFirst() {
        QFETCH(QString, query);
        QFETCH(QStringList, boards);
        QFETCH(int, messages);
        ReadAndAbsent* served = readAndAbsent_.get();
        QVERIFY(served);
        EventClient client(served->relayd, query);
        QVERIFY(client.waitForEvents(messages));
        const QJsonObject snapshot = client.events().first();
        QCOMPARE(snapshot["type"].toString(), QStringLiteral("snapshot"));
        const QJsonArray listed = snapshot["boards"].toArray();
        QCOMPARE(namesOf(listed), boards);
        for (const QJsonValue& each : listed) {
            const QJsonArray relays = each["relays"].toArray();
            QCOMPARE(relays.size(), 7);
            if (each["name"] == "lido") {
                QCOMPARE(each["open"].toBool(), true);
                QCOMPARE(relays[2]["on"].toBool(), true);
                QCOMPARE(relays[3]["on"].toBool(), false);
                QVERIFY(QDateTime::fromString(relays[2]["readAt"].toString(), Qt::ISODateWithMs)
                            .isValid());
            } else {
                QCOMPARE(each["open"].toBool(), false);
                QVERIFY(!each["failure"].toString().isEmpty());
                QVERIFY(relays[2]["on"].isNull());
            }
        }
    }

    // SIGHUP with one board kept, one removed and one added: the clients hear that one is
    // gone and the other new (with its port), and nothing of the kind for the kept one; a
    // client that kept to the removed board hears it too.
    void aReloadTellsOfBoardsAddedAndRemoved() {
        QTemporaryDir dir;
        PtyBoard kept;
        PtyBoard removed;
        PtyBoard added;
        for (PtyBoard* board : {&kept, &removed, &added}) {
            answerAsABoardWith(*board, {.reply = "OK"});
        }
        RelaydProcess relayd(dir);
        QVERIFY(relayd.writeConfig(RelaydProcess::loopbackServer() +
                                   boardGroup("mantida", kept.slavePath()) +
                                   boardGroup("retirada", removed.slavePath())));
        QVERIFY(relayd.start());
        EventClient every(relayd);
        EventClient one(relayd, "?board=retirada");
        QVERIFY(every.waitForEvents(1));
        QVERIFY(one.waitForEvents(1));

        QVERIFY(relayd.writeConfig(RelaydProcess::loopbackServer() +
                                   boardGroup("mantida", kept.slavePath()) +
                                   boardGroup("nova", added.slavePath())));
        relayd.signal(SIGHUP);
        QVERIFY(!every.waitFor("removed", "retirada").isEmpty());
        const QJsonObject news = every.waitFor("added", "nova");
        QCOMPARE(news["port"].toString(), added.slavePath());
        QVERIFY(news.contains("open"));
        QVERIFY(!one.waitFor("removed", "retirada").isEmpty());
        QVERIFY(relayd.waitToSay("configuração lida de novo"));
        for (const QJsonObject& event : every.events()) {
            const bool aboutMembership = event["type"] == "added" || event["type"] == "removed";
            QVERIFY2(!(aboutMembership && event["board"] == "mantida"),
                     "the kept board was told as added or removed");
        }
        QCOMPARE(post(relayd, "/api/boards/nova/relays/1/off"), 200);
    }

    // A reload that renames relays and changes nothing else keeps the board's port open: the
    // board hears no opening's read-back before the next command, no client hears it close or
    // open, and every client hears the new names at once, as the API then gives them.
    void aReloadThatRenamesRelaysKeepsThePortOpen() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoard(board);
        RelaydProcess relayd(dir);
        QVERIFY(relayd.writeConfig(RelaydProcess::loopbackServer() +
                                   boardGroup("b", board.slavePath(), "relay1 = Luz\n")));
        QVERIFY(relayd.start());
        QVERIFY(board.waitForCommands(7, std::chrono::milliseconds(kWait)));  // the opening's
        EventClient every(relayd);
        QVERIFY(every.waitForEvents(1));

        QVERIFY(relayd.writeConfig(
            RelaydProcess::loopbackServer() +
            boardGroup("b", board.slavePath(), "relay1 = Lâmpada\nrelay2 = Portão\n")));
        relayd.signal(SIGHUP);
        const QJsonObject renamed = every.waitFor("renamed", "b");
        const QJsonArray relays = renamed["relays"].toArray();
        QCOMPARE(relays.size(), 7);
        QCOMPARE(relays[0]["name"].toString(), QStringLiteral("Lâmpada"));
        QCOMPARE(relays[1]["name"].toString(), QStringLiteral("Portão"));
        QVERIFY(!relays[2].toObject().contains("name"));
        QVERIFY(renamed["open"].toBool());
        QVERIFY(relayd.waitToSay("configuração lida de novo"));

        // A reopened port would read the seven states before this command's turn.
        QCOMPARE(post(relayd, "/api/boards/b/relays/3/read"), 200);
        QCOMPARE(board.commands().size(), 8);
        QCOMPARE(board.commands().last(), QByteArray("2;3;\r"));
        for (const QJsonObject& event : every.events()) {
            QVERIFY2(event["type"] != "board", "the port was closed or opened again");
        }
        const relay::testing::HttpReply listed =
            relay::testing::request(relayd, "GET", QStringLiteral("/api/boards/b"));
        QCOMPARE(listed.json["relays"][0]["name"].toString(), QStringLiteral("Lâmpada"));
        QCOMPARE(listed.json["relays"][1]["name"].toString(), QStringLiteral("Portão"));
    }

    // SIGTERM: every client, whatever board it keeps to, is closed with 1001 (going away)
    // before relayd exits, with status 0.
    void theEndClosesEveryClientAsGoingAway() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoardWith(board, {.reply = "OK"});
        RelaydProcess relayd(dir);
        QVERIFY(relayd.writeConfig(RelaydProcess::loopbackServer() +
                                   boardGroup("b", board.slavePath(), "poll_ms = 100\n")));
        QVERIFY(relayd.start());
        EventClient every(relayd);
        EventClient one(relayd, "?board=b");
        QVERIFY(every.waitForEvents(2));
        QVERIFY(one.waitForEvents(2));

        relayd.signal(SIGTERM);
        QVERIFY(every.waitForClose());
        QVERIFY(one.waitForClose());
        QCOMPARE(every.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
        QCOMPARE(one.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
        QCOMPARE(relayd.waitForEnd(), 0);
    }

    void cleanupTestCase() { readAndAbsent_.reset(); }

private:
    SharedFixture<ReadAndAbsent> readAndAbsent_;
};

QTEST_GUILESS_MAIN(RelaydEventsTest)
#include "relayd_events_test.moc"
