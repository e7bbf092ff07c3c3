// relayd, the program, against boards played on pseudo-terminals, through its HTTP API as
// clients reach it (QNetworkAccessManager, QWebSocket): each endpoint and the bytes at the
// board, refusals that send nothing, the body bound, the token, the order of many clients'
// commands in one board's queue, live events, a board lost and found again, a reload.

#include <signal.h>
#include <sys/types.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>
#include <array>
#include <memory>
#include <optional>
#include <set>

#include "support/answering_board.h"
#include "support/board_behind_relayd.h"
#include "support/mqtt_broker.h"
#include "support/network_addresses.h"
#include "support/relayd_http.h"
#include "support/relayd_process.h"
#include "support/ser2net_server.h"
#include "tools/pty/pty_board.h"

using relay::pty::Answer;
using relay::pty::PtyBoard;
using namespace std::chrono_literals;
using relay::testing::answerAsABoard;
using relay::testing::answerAsAKeepingBoard;
using relay::testing::installedProgram;

namespace {

constexpr int kMostPollMs = 86'400'000;  // a poll that never comes within a test
constexpr int kWait = 30000;             // ms: a bound for a loaded machine, never a timing check

QList<QByteArray> allQueries() {
    return {"2;1;\r", "2;2;\r", "2;3;\r", "2;4;\r", "2;5;\r", "2;6;\r", "2;7;\r"};
}

using Response = relay::testing::HttpReply;
using relay::testing::BoardBehindRelayd;
using relay::testing::RelaydProcess;
using relay::testing::SharedFixture;
using Relayd = RelaydProcess;

// A file that serves `boards` on 127.0.0.1, with `server` lines in its [server] group.
QByteArray served(const QByteArray& boards, const QByteArray& server = {}) {
    return RelaydProcess::loopbackServer(server) + boards;
}

QNetworkReply* send(QNetworkAccessManager& network, const Relayd& relayd, const QByteArray& method,
                    const QString& path, const QByteArray& body = {},
                    const QByteArray& token = {}) {
    QNetworkRequest request(relayd.url(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    if (!token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token);
    }
    return network.sendCustomRequest(request, method, body);
}

Response finish(QNetworkReply* reply) {
    return relay::testing::finished(reply);
}

Response call(const Relayd& relayd, const QByteArray& method, const QString& path,
              const QByteArray& body = {}, const QByteArray& token = {}) {
    QNetworkAccessManager network;
    return finish(send(network, relayd, method, path, body, token));
}

QByteArray boardConfig(const QString& name, const QString& port, const QByteArray& more = {}) {
    return RelaydProcess::boardSection(name, port, more);
}

// Whether ser2net holds the device open: one of its descriptors names it.
bool holdsDevice(const relay::testing::Ser2netServer& server, const QString& device) {
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(server.pid());
    for (const QFileInfo& entry : QDir(descriptors).entryInfoList(QDir::Files | QDir::System)) {
        if (entry.symLinkTarget() == device) {
            return true;
        }
    }
    return false;
}

// Waits until ser2net has let go of the device, which it tells nobody: its descriptors are
// looked at every few milliseconds.
bool lettingGo(const relay::testing::Ser2netServer& server, const QString& device) {
    const QDeadlineTimer deadline(kWait);
    while (holdsDevice(server, device)) {
        if (deadline.hasExpired()) {
            qWarning("ser2net still holds %s", qPrintable(device));
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// The events of a WebSocket, as they come.
class EventClient {
public:
    EventClient(const Relayd& relayd, const QString& query = {}, const QByteArray& token = {}) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                         [this](const QString& text) {
                             events_.append(QJsonDocument::fromJson(text.toUtf8()).object());
                         });
        QNetworkRequest request(relayd.url(QStringLiteral("/api/events") + query, "ws"));
        if (!token.isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token);
        }
        socket_.open(request);
    }
    bool connected() {
        if (socket_.state() != QAbstractSocket::ConnectedState) {
            QSignalSpy spy(&socket_, &QWebSocket::connected);
            spy.wait(kWait);
        }
        return socket_.state() == QAbstractSocket::ConnectedState;
    }
    bool closedByServer() {
        if (socket_.state() != QAbstractSocket::UnconnectedState) {
            QSignalSpy spy(&socket_, &QWebSocket::disconnected);
            spy.wait(kWait);
        }
        return socket_.state() == QAbstractSocket::UnconnectedState;
    }
    // Waits for an event whose fields hold `fields`; true when it has come.
    bool waitFor(const QJsonObject& fields) {
        QDeadlineTimer deadline(kWait);
        while (!deadline.hasExpired()) {
            for (qsizetype i = seen_; i < events_.size(); ++i) {
                if (holds(events_[i], fields)) {
                    seen_ = i + 1;
                    return true;
                }
            }
            QSignalSpy spy(&socket_, &QWebSocket::textMessageReceived);
            spy.wait(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
        return false;
    }
    const QList<QJsonObject>& events() const { return events_; }

private:
    static bool holds(const QJsonObject& event, const QJsonObject& fields) {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (event.value(it.key()) != it.value()) {
                return false;
            }
        }
        return true;
    }

    QWebSocket socket_;
    QList<QJsonObject> events_;
    qsizetype seen_ = 0;
};

// mosquitto on a free loopback port, for the rows that need MQTT, and what relayd's file and
// a client need of it.
class Broker {
public:
    explicit Broker(const QTemporaryDir& dir) : broker_(dir, relay::testing::freePort()) {}
    bool up() { return broker_.start(); }
    QByteArray relaydGroup() const {
        return "[mqtt]\nhost = 127.0.0.1\nport = " + QByteArray::number(broker_.port()) +
               "\nclient_id = teste\n";
    }
    // Publishes each payload on `topic`, all at once (one connection, one per line).
    bool publish(const QString& topic, const QList<QByteArray>& payloads) {
        QProcess pub;
        pub.start(installedProgram("mosquitto_pub"),
                  {"-h", "127.0.0.1", "-p", QString::number(broker_.port()), "-q", "1", "-t", topic,
                   "-l"});
        if (!pub.waitForStarted(kWait)) {
            return false;
        }
        for (const QByteArray& payload : payloads) {
            pub.write(payload + "\n");
        }
        pub.closeWriteChannel();
        return pub.waitForFinished(kWait) && pub.exitCode() == 0;
    }

private:
    relay::testing::MqttBroker broker_;
};

// A POST on a connection of its own, so that many are in flight at once.
class RawPost {
public:
    RawPost(const Relayd& relayd, const QString& path) {
        socket_.connectToHost(QHostAddress::LocalHost, relayd.port());
        socket_.write("POST " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                      QByteArray::number(relayd.port()) + "\r\nContent-Length: 0\r\n\r\n");
        QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_,
                         [this] { answer_ += socket_.readAll(); });
    }
    // The status once its line has come; 0 before.
    int status() const {
        return answer_.startsWith("HTTP/1.1 ") && answer_.size() >= 12 ? answer_.mid(9, 3).toInt()
                                                                       : 0;
    }

private:
    QTcpSocket socket_;
    QByteArray answer_;
};

// One board behind one relayd, kept for every row of the tables of commands and refusals:
// each row checks what the board received after the row began, and a refused request is
// followed by a command that must then be the only thing the board got (were anything of
// the refused one on its way, it would come before it in the board's one queue).
struct SharedBoard : BoardBehindRelayd {
    bool start() {
        answerAsABoard(board);
        // Once open, the board's seven states are read before any command.
        return serve(served(boardConfig("b", board.slavePath()))) &&
               board.waitForCommands(7, std::chrono::milliseconds(kWait));
    }
};

// A board whose relay 3 answers its state query with whatever the test has set (nothing:
// silence), and the others "N;0;\r", behind one relayd with a client of its events.
struct ScriptedReading : BoardBehindRelayd {
    QByteArray replyOf3 = "3;1;\r";  // read by the board's thread only during a wait
    std::unique_ptr<EventClient> events;

    bool start() {
        board.answerWith([this](const QByteArray& command) {
            if (command == "2;3;\r") {
                return replyOf3.isEmpty() ? Answer{} : Answer{{5ms, replyOf3}};
            }
            return Answer{{5ms, command.mid(2, 1) + ";0;\r"}};
        });
        if (!serve(served(boardConfig("b", board.slavePath()))) ||
            !board.waitForCommands(7, std::chrono::milliseconds(kWait))) {
            return false;
        }
        events = std::make_unique<EventClient>(relayd);
        return events->connected();
    }
};

// A keeping board (answerAsAKeepingBoard) behind one relayd, with a client of its events.
struct KeptBoard : BoardBehindRelayd {
    std::unique_ptr<EventClient> events;

    bool start(const QByteArray& more = {}) {
        answerAsAKeepingBoard(board);
        if (!serve(served(boardConfig("b", board.slavePath(), more)))) {
            return false;
        }
        events = std::make_unique<EventClient>(relayd);
        return events->connected();
    }
};

}  // namespace

class RelaydApiTest : public QObject {
    Q_OBJECT

    // Each started by the first row that needs it; null if it did not start.
    SharedFixture<SharedBoard> shared_;
    SharedFixture<ScriptedReading> scripted_;
    SharedFixture<KeptBoard> kept_;

private slots:
    void cleanupTestCase() {
        shared_.reset();
        scripted_.reset();
        kept_.reset();
    }

    void boardsAreListedWithTheirPortsAndStates() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoard(board);
        Relayd relayd(dir);
        // Without read-back nothing is sent that no client asked for.
        QVERIFY(relayd.writeConfig(
            served(boardConfig("bancada", board.slavePath(), "read_back = false\n") +
                   boardConfig("ausente", dir.filePath("no-such-device")))));
        QVERIFY(relayd.start());

        // The boards open from relayd's event loop once it runs, each on its own thread: a
        // loaded machine may list them before either has tried.
        const auto bothTried = [](const Response& list) {
            const QJsonArray boards = list.json.value("boards").toArray();
            return boards.at(0)["open"].toBool() && !boards.at(1)["failure"].toString().isEmpty();
        };
        Response list = call(relayd, "GET", "/api/boards");
        QDeadlineTimer opening(30000);
        while (!bothTried(list) && !opening.hasExpired()) {
            QTest::qWait(50);
            list = call(relayd, "GET", "/api/boards");
        }
        QCOMPARE(list.status, 200);
        const QJsonArray boards = list.json.value("boards").toArray();
        QCOMPARE(boards.size(), 2);
        QCOMPARE(boards[0]["name"].toString(), QStringLiteral("bancada"));
        QCOMPARE(boards[0]["port"].toString(), board.slavePath());
        QCOMPARE(boards[0]["open"].toBool(), true);
        QCOMPARE(boards[1]["open"].toBool(), false);
        QVERIFY(!boards[1]["failure"].toString().isEmpty());

        const Response one = call(relayd, "GET", "/api/boards/bancada");
        QCOMPARE(one.status, 200);
        const QJsonArray relays = one.json.value("relays").toArray();
        QCOMPARE(relays.size(), 7);
        QCOMPARE(relays[6]["relay"].toInt(), 7);
        QVERIFY(relays[0]["on"].isNull());  // nothing read yet
        QVERIFY(relays[0]["readAt"].isNull());
        QVERIFY(board.received().isEmpty());
    }

    // A relay named in the file carries its name, exactly as written, in the list, the board,
    // a command's answer, the snapshot and its state events; a relay without one has no
    // "name" key at all (a client tells "unnamed" by the key's absence).
    void namedRelaysCarryTheirNamesEverywhere() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoard(board, {3});
        Relayd relayd(dir);
        const QString name = QStringLiteral("Bomba d'água <b>&</b>");
        QVERIFY(relayd.writeConfig(served(boardConfig(
            "b", board.slavePath(), "read_back = false\nrelay3 = " + name.toUtf8() + '\n'))));
        QVERIFY(relayd.start());
        EventClient events(relayd);
        QVERIFY(events.connected());

        const auto named = [&](const QJsonArray& relays) {
            return relays.size() == 7 && relays[2]["name"].toString() == name &&
                   !relays[0].toObject().contains("name") && !relays[6].toObject().contains("name");
        };
        QVERIFY(named(call(relayd, "GET", "/api/boards").json["boards"][0]["relays"].toArray()));
        QVERIFY(named(call(relayd, "GET", "/api/boards/b").json["relays"].toArray()));
        QVERIFY(
            named(call(relayd, "POST", "/api/boards/b/relays/3/read").json["relays"].toArray()));
        QVERIFY(events.waitFor({{"type", "state"}, {"relay", 3}, {"on", true}, {"name", name}}));
        QVERIFY(named(events.events().first()["boards"][0]["relays"].toArray()));

        QCOMPARE(call(relayd, "POST", "/api/boards/b/relays/1/read").status, 200);
        QVERIFY(events.waitFor({{"type", "state"}, {"relay", 1}}));
        for (const QJsonObject& event : events.events()) {
            QVERIFY(event["type"] != "state" || event["relay"] != 1 || !event.contains("name"));
        }
    }

    void eachCommandReachesTheBoardAsItsBytes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("on with a timing")
            << "relays/2/on" << QByteArray(R"({"ms":500})") << QByteArray("3;2;L;500;\r");
        QTest::newRow("on without a timing")
            << "relays/7/on" << QByteArray() << QByteArray("3;7;L;0;\r");
        QTest::newRow("off") << "relays/3/off" << QByteArray() << QByteArray("3;3;D;\r");
        QTest::newRow("all on") << "relays/all/on" << QByteArray("{}") << QByteArray("3;0;L;\r");
        QTest::newRow("all off") << "relays/all/off" << QByteArray() << QByteArray("3;0;D;\r");
        QTest::newRow("power-up last")
            << "power-up" << QByteArray(R"({"mode":"last"})") << QByteArray("1;1;1;\r");
        QTest::newRow("power-up off")
            << "power-up" << QByteArray(R"({"mode":"off"})") << QByteArray("1;1;3;\r");
    }

    void eachCommandReachesTheBoardAsItsBytes() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, bytes);
        SharedBoard* shared = shared_.get();
        QVERIFY(shared != nullptr);
        const qsizetype before = shared->board.received().size();

        const Response response = call(shared->relayd, "POST", "/api/boards/b/" + path, body);
        QCOMPARE(response.status, 200);
        QCOMPARE(shared->board.received().mid(before), bytes);
        const QJsonObject exchange = response.json["exchanges"].toArray()[0].toObject();
        QCOMPARE(exchange["command"].toString(), QString::fromLatin1(bytes.chopped(1)) + "\\r");
        QCOMPARE(exchange["reply"].toString(), "R:" + QString::fromLatin1(bytes.chopped(1)));
        QVERIFY(exchange["tookMs"].toDouble() > 0);
    }

    void readingGivesEachRelaysStateAndWhenItWasRead() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoard(board, {3, 6});
        Relayd relayd(dir);
        QVERIFY(relayd.writeConfig(served(boardConfig("b", board.slavePath()))));
        QVERIFY(relayd.start());

        QVERIFY(board.waitForCommands(7, std::chrono::milliseconds(kWait)));  // on opening
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        const Response read = call(relayd, "POST", "/api/boards/b/read");
        QCOMPARE(read.status, 200);
        QCOMPARE(board.commands().mid(7), (QList<QByteArray>{"2;1;\r", "2;2;\r", "2;3;\r", "2;4;\r",
                                                             "2;5;\r", "2;6;\r", "2;7;\r"}));
        const QJsonArray relays = call(relayd, "GET", "/api/boards/b").json["relays"].toArray();
        QCOMPARE(read.json["relays"].toArray(), relays);
        for (int relay = 1; relay <= 7; ++relay) {
            const QJsonObject state = relays[relay - 1].toObject();
            QCOMPARE(state["on"].toBool(), relay == 3 || relay == 6);
            const QDateTime at =
                QDateTime::fromString(state["readAt"].toString(), Qt::ISODateWithMs);
            QVERIFY2(at.isValid() && at >= before, qPrintable(state["readAt"].toString()));
        }
    }

    // With a poll interval, "Estado" is read by relayd itself: the states and their
    // events come with no client asking.
    void aPolledBoardIsReadWithoutBeingAsked() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoard(board, {5});
        Relayd relayd(dir);
        QVERIFY(relayd.writeConfig(served(boardConfig("b", board.slavePath(), "poll_ms = 200\n"))));
        QVERIFY(relayd.start());
        EventClient events(relayd);
        QVERIFY(events.connected());
        QVERIFY(events.waitFor({{"type", "state"}, {"board", "b"}, {"relay", 5}, {"on", true}}));
        QTRY_VERIFY_WITH_TIMEOUT(board.commands().size() >= 14, kWait);  // two polls at least
        const QList<QByteArray> commands = board.commands();
        for (qsizetype i = 0; i < 14; ++i) {
            QCOMPARE(commands[i], QStringLiteral("2;%1;\r").arg(i % 7 + 1).toLatin1());
        }
        const QJsonObject state = call(relayd, "GET", "/api/boards/b").json;
        QCOMPARE(state["pollMs"].toInt(), 200);
        QCOMPARE(state["relays"].toArray().at(4).toObject()["on"].toBool(), true);
    }

    // Only a third byte of 0 or 1 is a reading. Anything else keeps the reading before with
    // its time, marks the relay, answers 502 (a reply that is none) or 504 (silence) with
    // the reply, and tells no client of a state.
    void onlyAReadingIsAState_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("isReading");
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << QByteArray("3;1;\r") << 200 << true << true;
        QTest::newRow("off") << QByteArray("3;0;\r") << 200 << true << false;
        QTest::newRow("refused") << QByteArray("ERRO\r") << 502 << false << true;
        QTest::newRow("silence") << QByteArray() << 504 << false << true;
        QTest::newRow("short") << QByteArray("3;") << 502 << false << true;
        QTest::newRow("no state byte") << QByteArray("3;x;\r") << 502 << false << true;
    }

    void onlyAReadingIsAState() {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, isReading);
        QFETCH(bool, on);
        ScriptedReading* fixture = scripted_.get();
        QVERIFY(fixture != nullptr);
        fixture->replyOf3 = "3;1;\r";
        const Response known = call(fixture->relayd, "POST", "/api/boards/b/relays/3/read");
        QCOMPARE(known.status, 200);
        QVERIFY(fixture->events->waitFor({{"type", "state"}, {"relay", 3}, {"on", true}}));
        const QJsonObject before = known.json["relays"].toArray()[2].toObject();
        const qsizetype mark = fixture->events->events().size();

        fixture->replyOf3 = reply;
        const Response read = call(fixture->relayd, "POST", "/api/boards/b/relays/3/read");
        QCOMPARE(read.status, status);
        QCOMPARE(read.json["exchanges"].toArray().at(0)["reply"].toString(),
                 QString::fromLatin1(reply).replace("\r", "\\r"));
        const QJsonObject state = read.json["relays"].toArray()[2].toObject();
        QCOMPARE(state["on"].toBool(), on);
        QCOMPARE(state["readFailed"].toBool(), !isReading);
        QCOMPARE(call(fixture->relayd, "GET", "/api/boards/b").json["relays"].toArray()[2], state);
        if (!isReading) {
            QCOMPARE(state["readAt"], before["readAt"]);
            QVERIFY(read.json["error"].toString().contains("relé 3"));
        }
        // A reading of another relay after it: its event comes, and before it one for relay
        // 3 only when relay 3 was read.
        QCOMPARE(call(fixture->relayd, "POST", "/api/boards/b/relays/4/read").status, 200);
        QVERIFY(fixture->events->waitFor({{"type", "state"}, {"relay", 4}}));
        int told = 0;
        for (const QJsonObject& event : fixture->events->events().mid(mark)) {
            told += event["type"] == "state" && event["relay"] == 3 ? 1 : 0;
        }
        QCOMPARE(told, isReading ? 1 : 0);
    }

    // A switch the board answered OK is read back in its own job, and the state read comes
    // to the clients even when it is the one known before (a client waits for it) and in the
    // command's answer. No poll runs here.
    void aSwitchIsReadBackInItsJob_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::addColumn<QList<int>>("onAfter");
        QTest::newRow("on") << "relays/2/on" << QByteArray()
                            << QList<QByteArray>{"3;2;L;0;\r", "2;2;\r"} << QList<int>{2};
        QTest::newRow("off") << "relays/2/off" << QByteArray()
                             << QList<QByteArray>{"3;2;D;\r", "2;2;\r"} << QList<int>{};
        QTest::newRow("off again, the same state")
            << "relays/2/off" << QByteArray() << QList<QByteArray>{"3;2;D;\r", "2;2;\r"}
            << QList<int>{};
        QTest::newRow("timed on") << "relays/4/on" << QByteArray(R"({"ms":600000})")
                                  << QList<QByteArray>{"3;4;L;600000;\r", "2;4;\r"}
                                  << QList<int>{4};
        QTest::newRow("all on") << "relays/all/on" << QByteArray()
                                << QList<QByteArray>{"3;0;L;\r"} + allQueries()
                                << QList<int>{1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("all off") << "relays/all/off" << QByteArray()
                                 << QList<QByteArray>{"3;0;D;\r"} + allQueries() << QList<int>{};
    }

    void aSwitchIsReadBackInItsJob() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QList<QByteArray>, commands);
        QFETCH(QList<int>, onAfter);
        KeptBoard* fixture = kept_.get();
        QVERIFY(fixture != nullptr);
        QVERIFY(fixture->board.waitForCommands(7, std::chrono::milliseconds(kWait)));
        const qsizetype before = fixture->board.commands().size();

        const Response response = call(fixture->relayd, "POST", "/api/boards/b/" + path, body);
        QCOMPARE(response.status, 200);
        QCOMPARE(fixture->board.commands().mid(before), commands);
        QCOMPARE(response.json["exchanges"].toArray().size(), commands.size());
        const QJsonArray relays = response.json["relays"].toArray();
        for (qsizetype i = 1; i < commands.size(); ++i) {
            const int relay = commands[i].mid(2, 1).toInt();
            const bool on = onAfter.contains(relay);
            QCOMPARE(relays.at(relay - 1)["on"].toBool(), on);
            QVERIFY(fixture->events->waitFor(
                {{"type", "state"}, {"board", "b"}, {"relay", relay}, {"on", on}}));
        }
    }

    // A timed switch-on is read again once its time is over, when the board has turned the
    // relay off by itself.
    void aTimedSwitchOnIsReadAgainWhenItsTimeIsOver() {
        KeptBoard fixture;
        QVERIFY(fixture.start());
        QVERIFY(fixture.board.waitForCommands(7, std::chrono::milliseconds(kWait)));
        const Response on =
            call(fixture.relayd, "POST", "/api/boards/b/relays/5/on", R"({"ms":300})");
        QCOMPARE(on.status, 200);
        const QJsonObject read = on.json["relays"].toArray()[4].toObject();
        QCOMPARE(read["on"].toBool(), true);
        QVERIFY(fixture.events->waitFor({{"type", "state"}, {"relay", 5}, {"on", true}}));
        QVERIFY(fixture.events->waitFor({{"type", "state"}, {"relay", 5}, {"on", false}}));
        QCOMPARE(fixture.board.commands().mid(7),
                 (QList<QByteArray>{"3;5;L;300;\r", "2;5;\r", "2;5;\r"}));
        const QDateTime first = QDateTime::fromString(read["readAt"].toString(), Qt::ISODateWithMs);
        const QJsonObject later =
            call(fixture.relayd, "GET", "/api/boards/b").json["relays"].toArray()[4].toObject();
        QCOMPARE(later["on"].toBool(), false);
        QVERIFY(first.msecsTo(
                    QDateTime::fromString(later["readAt"].toString(), Qt::ISODateWithMs)) >= 300);
    }

    // The seven states are read when the port opens, with no client asking, and again when
    // it reopens: a board that changed meanwhile does not keep the states of before.
    void theStatesAreReadWhenThePortOpensAndReopens() {
        QTemporaryDir dir;
        auto board = std::make_unique<PtyBoard>();
        answerAsAKeepingBoard(*board, {2, 6});
        const QString link = dir.filePath("ttyBOARD");
        QVERIFY(QFile::link(board->slavePath(), link));
        Relayd relayd(dir);
        QVERIFY(relayd.writeConfig(served(boardConfig("b", link))));
        QVERIFY(relayd.start());
        EventClient events(relayd);
        QVERIFY(events.connected());
        QVERIFY(board->waitForCommands(7, std::chrono::milliseconds(kWait)));
        QCOMPARE(board->commands(), allQueries());
        QTRY_VERIFY_WITH_TIMEOUT(
            !call(relayd, "GET", "/api/boards/b").json["relays"].toArray().at(6)["on"].isNull(),
            kWait);
        QJsonArray relays = call(relayd, "GET", "/api/boards/b").json["relays"].toArray();
        for (int relay = 1; relay <= 7; ++relay) {
            QCOMPARE(relays.at(relay - 1)["on"].toBool(), relay == 2 || relay == 6);
        }

        board->hangUp();
        QVERIFY(events.waitFor({{"type", "board"}, {"open", false}}));
        auto again = std::make_unique<PtyBoard>();
        answerAsAKeepingBoard(*again, {1});
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(again->slavePath(), link));
        QVERIFY(events.waitFor({{"type", "board"}, {"open", true}}));
        QVERIFY(again->waitForCommands(7, std::chrono::milliseconds(kWait)));
        QCOMPARE(again->commands(), allQueries());
        QVERIFY(events.waitFor({{"type", "state"}, {"relay", 6}, {"on", false}}));
        relays = call(relayd, "GET", "/api/boards/b").json["relays"].toArray();
        for (int relay = 1; relay <= 7; ++relay) {
            QCOMPARE(relays.at(relay - 1)["on"].toBool(), relay == 1);
        }
    }

    // With read_back = false, only what a client asks goes out, and a switch leaves the
    // state unknown.
    void readBackCanBeTurnedOff() {
        KeptBoard fixture;
        QVERIFY(fixture.start("read_back = false\n"));
        const Response on = call(fixture.relayd, "POST", "/api/boards/b/relays/3/on");
        QCOMPARE(on.status, 200);
        QCOMPARE(fixture.board.commands(), QList<QByteArray>{"3;3;L;0;\r"});
        QVERIFY(on.json["relays"].toArray().at(2)["on"].isNull());
        const Response timed =
            call(fixture.relayd, "POST", "/api/boards/b/relays/3/on", R"({"ms":100})");
        QCOMPARE(timed.status, 200);
        QTest::qWait(400);  // past the timing: no query may follow it
        QCOMPARE(fixture.board.commands(), (QList<QByteArray>{"3;3;L;0;\r", "3;3;L;100;\r"}));
    }

    // A flood from one source while the board is busy: past the bound every command is
    // refused at once, with nothing sent, and a command of the other source goes out next,
    // before the flood's commands that were taken.
    void aFloodIsRefusedAtOnceAndTheOtherSourceGoesFirst_data() {
        QTest::addColumn<bool>("floodByMqtt");
        QTest::newRow("HTTP floods, MQTT is served") << false;
        QTest::newRow("MQTT floods, HTTP is served") << true;
    }

    void aFloodIsRefusedAtOnceAndTheOtherSourceGoesFirst() {
        QFETCH(bool, floodByMqtt);
        if (installedProgram("mosquitto").isEmpty() ||
            installedProgram("mosquitto_pub").isEmpty()) {
            QSKIP("mosquitto is not installed");
        }
        constexpr int kBound = 8;  // jobs a source may have waiting, the one in progress too
        constexpr int kFlood = 20;
        QTemporaryDir dir;
        Broker broker(dir);
        QVERIFY(broker.up());
        PtyBoard board;
        board.answerWith([](const QByteArray& command) {
            Answer answer{{5ms, "R:" + command.chopped(1)}};
            if (command == "3;1;D;\r") {  // the first: the board is busy for 6 s
                for (int i = 0; i < 120; ++i) {
                    answer.append({50ms, "."});
                }
            }
            return answer;
        });
        Relayd relayd(dir);
        QVERIFY(relayd.writeConfig(served(
            broker.relaydGroup() + boardConfig("b", board.slavePath(), "read_back = false\n"))));
        QVERIFY(relayd.start());
        QVERIFY(relayd.waitToSay("conectado"));
        const QString setTopic = QStringLiteral("relay-panel/b/relay/%1/set");

        std::vector<std::unique_ptr<RawPost>> posts;
        const auto floodWith = [&](int relay, int count) {
            if (floodByMqtt) {
                return broker.publish(setTopic.arg(relay), QList<QByteArray>(count, "OFF"));
            }
            for (int i = 0; i < count; ++i) {
                posts.push_back(std::make_unique<RawPost>(
                    relayd, QStringLiteral("/api/boards/b/relays/%1/off").arg(relay)));
            }
            return true;
        };
        QVERIFY(floodWith(1, 1));
        QTRY_COMPARE_WITH_TIMEOUT(board.commands().size(), 1, kWait);  // the loop sends it
        QVERIFY(floodWith(2, kFlood));
        const QByteArray refusal = "a fila da placa b já tem";
        const auto refused = [&] {
            if (floodByMqtt) {
                return int(relayd.said().count(refusal));
            }
            return int(std::count_if(posts.begin(), posts.end(),
                                     [](const auto& post) { return post->status() == 429; }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(refused(), kFlood + 1 - kBound, kWait);
        QCOMPARE(board.commands().size(), 1);  // refused while the first still waits

        Response other;
        if (floodByMqtt) {
            other = call(relayd, "POST", "/api/boards/b/relays/7/off");
            QCOMPARE(other.status, 200);
        } else {
            QVERIFY(broker.publish(setTopic.arg(7), {"OFF"}));
        }
        QVERIFY(board.waitForCommands(kBound + 1, std::chrono::milliseconds(kWait)));
        const QList<QByteArray> commands = board.commands();
        QCOMPARE(commands.at(1), QByteArray("3;7;D;\r"));
        QCOMPARE(commands.mid(2), QList<QByteArray>(kBound - 1, "3;2;D;\r"));
        QCOMPARE(call(relayd, "GET", "/api/boards/b/log").status, 200);  // nothing more came
        QCOMPARE(board.commands().size(), kBound + 1);
        QCOMPARE(refused(), kFlood + 1 - kBound);
    }

    void badInputGetsAJsonErrorAndSendsNothing_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("relay 0") << QByteArray("POST") << "/api/boards/b/relays/0/on"
                                 << QByteArray() << 400;
        QTest::newRow("relay 8") << QByteArray("POST") << "/api/boards/b/relays/8/off"
                                 << QByteArray() << 400;
        QTest::newRow("relay 02") << QByteArray("POST") << "/api/boards/b/relays/02/off"
                                  << QByteArray() << 400;
        QTest::newRow("ms negative") << QByteArray("POST") << "/api/boards/b/relays/1/on"
                                     << QByteArray(R"({"ms":-1})") << 400;
        QTest::newRow("ms fraction") << QByteArray("POST") << "/api/boards/b/relays/1/on"
                                     << QByteArray(R"({"ms":1.5})") << 400;
        QTest::newRow("ms as text") << QByteArray("POST") << "/api/boards/b/relays/1/on"
                                    << QByteArray(R"({"ms":"500"})") << 400;
        QTest::newRow("ms too long") << QByteArray("POST") << "/api/boards/b/relays/1/on"
                                     << QByteArray(R"({"ms":3600001})") << 400;
        QTest::newRow("a timing for all") << QByteArray("POST") << "/api/boards/b/relays/all/on"
                                          << QByteArray(R"({"ms":5})") << 400;
        QTest::newRow("unknown field") << QByteArray("POST") << "/api/boards/b/relays/1/on"
                                       << QByteArray(R"({"msec":5})") << 400;
        QTest::newRow("no JSON") << QByteArray("POST") << "/api/boards/b/relays/1/on"
                                 << QByteArray("ms=5") << 400;
        QTest::newRow("an array") << QByteArray("POST") << "/api/boards/b/read" << QByteArray("[]")
                                  << 400;
        QTest::newRow("power-up mode") << QByteArray("POST") << "/api/boards/b/power-up"
                                       << QByteArray(R"({"mode":"sempre"})") << 400;
        QTest::newRow("power-up without mode")
            << QByteArray("POST") << "/api/boards/b/power-up" << QByteArray() << 400;
        QTest::newRow("log since what")
            << QByteArray("GET") << "/api/boards/b/log?since=ontem" << QByteArray() << 400;
        QTest::newRow("unknown board")
            << QByteArray("POST") << "/api/boards/x/relays/1/on" << QByteArray() << 404;
        QTest::newRow("unknown board read")
            << QByteArray("GET") << "/api/boards/x" << QByteArray() << 404;
        QTest::newRow("unknown command")
            << QByteArray("POST") << "/api/boards/b/relays/1/toggle" << QByteArray() << 404;
        QTest::newRow("unknown path") << QByteArray("GET") << "/index.php" << QByteArray() << 404;
        QTest::newRow("a command by GET")
            << QByteArray("GET") << "/api/boards/b/relays/1/on" << QByteArray() << 405;
        QTest::newRow("a body over the bound")
            << QByteArray("POST") << "/api/boards/b/relays/1/on"
            << QByteArray(R"({"ms":1, "x":")") + QByteArray(8000, 'a') + "\"}" << 413;
    }

    void badInputGetsAJsonErrorAndSendsNothing() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        SharedBoard* shared = shared_.get();
        QVERIFY(shared != nullptr);
        const qsizetype before = shared->board.received().size();

        const Response response = call(shared->relayd, method, path, body);
        QCOMPARE(response.status, status);
        QVERIFY2(!response.json["error"].toString().isEmpty(),
                 qPrintable(QJsonDocument(response.json).toJson()));
        // A command after it goes out, and is the only thing the board receives.
        QCOMPARE(call(shared->relayd, "POST", "/api/boards/b/relays/1/off").status, 200);
        QCOMPARE(shared->board.received().mid(before), QByteArray("3;1;D;\r"));
    }

    // A connection that sends more than the bound is cut before relayd holds it all; no
    // command goes out, and relayd goes on serving.
    void aConnectionIsCutPastTheBound() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoard(board);
        Relayd relayd(dir);
        QVERIFY(
            relayd.writeConfig(served(boardConfig("b", board.slavePath(), "read_back = false\n"))));
        QVERIFY(relayd.start());

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, relayd.url("/").port());
        QVERIFY(socket.waitForConnected(kWait));
        const QByteArray body(1 << 20, 'a');
        socket.write("POST /api/boards/b/relays/1/on HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n");
        socket.write(body);
        QByteArray answer;
        QDeadlineTimer deadline(kWait);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(100);
            answer += socket.readAll();
        }
        answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.left(200).constData());
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(board.received().isEmpty());
        QCOMPARE(call(relayd, "GET", "/api/boards/b").status, 200);
    }

    void theTrafficLogGivesLinesWithTimesSinceATime() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoard(board);
        Relayd relayd(dir);
        QVERIFY(
            relayd.writeConfig(served(boardConfig("b", board.slavePath(), "read_back = false\n"))));
        QVERIFY(relayd.start());

        QCOMPARE(call(relayd, "POST", "/api/boards/b/relays/1/on", R"({"ms":100})").status, 200);
        const QJsonArray first = call(relayd, "GET", "/api/boards/b/log").json["lines"].toArray();
        QCOMPARE(first.size(), 2);
        QCOMPARE(first[0]["line"].toString(), QStringLiteral("[>] 3;1;L;100;\\r"));
        QVERIFY(!first[0].toObject().contains("tookMs"));
        QCOMPARE(first[1]["line"].toString(), QStringLiteral("[<] R:3;1;L;100;"));
        QVERIFY(first[1]["tookMs"].toDouble() >= 100);  // a reply ends 100 ms after its last byte
        const qint64 firstMs = qint64(first[1]["timeMs"].toDouble());
        QCOMPARE(QDateTime::fromString(first[1]["time"].toString(), Qt::ISODateWithMs)
                     .toMSecsSinceEpoch(),
                 firstMs);

        QTest::qWait(5);  // a later millisecond for the next command's lines
        QCOMPARE(call(relayd, "POST", "/api/boards/b/relays/1/off").status, 200);
        const QString since = QString::number(firstMs + 1);
        const QJsonArray later =
            call(relayd, "GET", "/api/boards/b/log?since=" + since).json["lines"].toArray();
        QCOMPARE(later.size(), 2);
        QCOMPARE(later[0]["line"].toString(), QStringLiteral("[>] 3;1;D;\\r"));
        QVERIFY(later[0]["seq"].toInteger() > first[1]["seq"].toInteger());
        const QString iso =
            QDateTime::fromMSecsSinceEpoch(firstMs + 1, Qt::UTC).toString(Qt::ISODateWithMs);
        QCOMPARE(call(relayd, "GET", "/api/boards/b/log?since=" + QUrl::toPercentEncoding(iso))
                     .json["lines"]
                     .toArray(),
                 later);
    }

    // Twenty clients at once over three boards, each client sending its commands one after
    // another: at each board every client's commands come in its order, every line whole,
    // each request is answered with the reply to its own command, none is lost or doubled,
    // and the board's log alternates command and reply (one at a time).
    void manyClientsCommandsKeepTheirOrderInEachBoardsQueue() {
        QTemporaryDir dir;
        constexpr int kBoards = 3;
        constexpr int kClients = 20;
        constexpr int kEach = 4;
        std::vector<std::unique_ptr<PtyBoard>> boards;
        QByteArray config;
        for (int index = 0; index < kBoards; ++index) {
            boards.push_back(std::make_unique<PtyBoard>());
            answerAsABoard(*boards.back());
            config += boardConfig(QStringLiteral("b%1").arg(index), boards.back()->slavePath(),
                                  "read_back = false\n");
        }
        Relayd relayd(dir);
        QVERIFY(relayd.writeConfig(served(config)));
        QVERIFY(relayd.start());

        std::vector<std::unique_ptr<QNetworkAccessManager>> networks;
        QList<QList<QByteArray>> sent(kClients);
        int answered = 0;
        int wrong = 0;
        std::function<void(int, int)> next = [&](int client, int step) {
            if (step == kEach) {
                return;
            }
            const QString timing = QString::number(client * 100 + step);
            const int relay = client % 7 + 1;
            const QString path =
                QStringLiteral("/api/boards/b%1/relays/%2/on").arg(client % kBoards).arg(relay);
            sent[client].append(QStringLiteral("3;%1;L;%2;\r").arg(relay).arg(timing).toLatin1());
            QNetworkReply* reply = send(*networks[client], relayd, "POST", path,
                                        QStringLiteral("{\"ms\":%1}").arg(timing).toUtf8());
            connect(reply, &QNetworkReply::finished, this, [&, reply, client, step, relay, timing] {
                const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
                const QString got =
                    json["exchanges"].toArray().at(0).toObject()["reply"].toString();
                if (got != QStringLiteral("R:3;%1;L;%2;").arg(relay).arg(timing)) {
                    qWarning("client %d step %d: %s", client, step,
                             QJsonDocument(json).toJson(QJsonDocument::Compact).constData());
                    ++wrong;
                }
                reply->deleteLater();
                ++answered;
                next(client, step + 1);
            });
        };
        for (int client = 0; client < kClients; ++client) {
            networks.push_back(std::make_unique<QNetworkAccessManager>());
            next(client, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(answered, kClients * kEach, 120000);
        QCOMPARE(wrong, 0);

        for (int index = 0; index < kBoards; ++index) {
            const QList<QByteArray> commands = boards[index]->commands();
            int expected = 0;
            for (int client = index; client < kClients; client += kBoards) {
                QList<QByteArray> mine;
                for (const QByteArray& command : commands) {
                    if (sent[client].contains(command)) {
                        mine.append(command);
                    }
                }
                QCOMPARE(mine, sent[client]);
                expected += kEach;
            }
            QCOMPARE(commands.size(), expected);
            const QJsonArray log =
                call(relayd, "GET", QStringLiteral("/api/boards/b%1/log").arg(index))
                    .json["lines"]
                    .toArray();
            QCOMPARE(log.size(), 2 * expected);
            for (qsizetype i = 0; i < log.size(); i += 2) {
                const QString command = log[i]["line"].toString();
                const QString reply = log[i + 1]["line"].toString();
                QVERIFY2(
                    command.startsWith("[>] ") && reply == "[<] R:" + command.mid(4).chopped(2),
                    qPrintable(command + " / " + reply));
            }
        }
    }

    // Live events: the traffic and a state that changed; then the board goes away (its
    // clients are told, a command is refused with nothing sent), and comes back on the same
    // path: relayd opens it again by itself.
    void eventsTellOfTrafficStatesAndABoardLostAndFound() {
        QTemporaryDir dir;
        auto board = std::make_unique<PtyBoard>();
        answerAsABoard(*board, {4});
        const QString link = dir.filePath("ttyBOARD");
        QVERIFY(QFile::link(board->slavePath(), link));
        Relayd relayd(dir);
        QVERIFY(relayd.writeConfig(served(boardConfig("b", link))));
        QVERIFY(relayd.start());
        EventClient events(relayd);
        QVERIFY(events.connected());

        QCOMPARE(call(relayd, "POST", "/api/boards/b/relays/4/read").status, 200);
        QVERIFY(events.waitFor({{"type", "traffic"}, {"board", "b"}, {"line", "[>] 2;4;\\r"}}));
        QVERIFY(events.waitFor({{"type", "traffic"}, {"board", "b"}, {"line", "[<] S;1"}}));
        QVERIFY(events.waitFor({{"type", "state"}, {"board", "b"}, {"relay", 4}, {"on", true}}));

        board->hangUp();
        QVERIFY(events.waitFor({{"type", "board"}, {"board", "b"}, {"open", false}}));
        const Response refused = call(relayd, "POST", "/api/boards/b/relays/1/on");
        QCOMPARE(refused.status, 503);
        QVERIFY(refused.json["exchanges"].toArray().isEmpty());
        QVERIFY(!refused.json["error"].toString().isEmpty());
        QCOMPARE(call(relayd, "GET", "/api/boards/b").json["open"].toBool(), false);

        auto again = std::make_unique<PtyBoard>();
        answerAsABoard(*again);
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(again->slavePath(), link));
        QVERIFY(events.waitFor({{"type", "board"}, {"board", "b"}, {"open", true}}));
        QCOMPARE(call(relayd, "POST", "/api/boards/b/relays/1/off").status, 200);
        QCOMPARE(again->received(),
                 QByteArray("2;1;\r2;2;\r2;3;\r2;4;\r2;5;\r2;6;\r2;7;\r3;1;D;\r"));
    }

    // Boards served by ser2net, by RFC 2217 and by raw TCP: commands reach the board as
    // from a device, and when the server goes away the clients are told.
    void boardsOnTheNetworkAreServedLikeDevices() {
        if (relay::testing::Ser2netServer::program().isEmpty()) {
            QSKIP("ser2net is not installed");
        }
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoard(board, {2});
        relay::testing::Ser2netServer server(board.slavePath());
        QVERIFY2(server.start(), qPrintable(server.failure()));
        Relayd relayd(dir);
        QVERIFY(relayd.writeConfig(served(boardConfig("rfc", server.rfc2217Address()))));
        QVERIFY(relayd.start());
        EventClient events(relayd);
        QVERIFY(events.connected());

        const Response read = call(relayd, "POST", "/api/boards/rfc/read");
        QCOMPARE(read.status, 200);
        QCOMPARE(read.json["relays"].toArray().at(1).toObject()["on"].toBool(), true);
        QCOMPARE(board.commands().size(), 14);            // read on opening, then "Estado"
        QVERIFY(holdsDevice(server, board.slavePath()));  // so that letting go can be seen

        // The same device by raw TCP, once the RFC 2217 client has gone. ser2net serves the
        // device to one client at a time, and turns a client away ("Port's device already in
        // use") and hangs up on it while it has not yet closed the device for the last one:
        // a tcp board started by the very reload that closes the RFC 2217 one is turned away
        // at first and opened again only after relayd's backoff, which a loaded machine can
        // push past any bound. So one reload takes the RFC 2217 board away (a board on no
        // device stands in, as a file names one at least), and the next names the tcp board
        // once ser2net has let go of the device.
        QVERIFY(relayd.writeConfig(served(boardConfig("idle", dir.filePath("no-such-device")))));
        relayd.signal(SIGHUP);
        QVERIFY(relayd.waitToSay("configuração lida de novo"));
        QVERIFY(lettingGo(server, board.slavePath()));
        QVERIFY(relayd.writeConfig(served(boardConfig("tcp", server.tcpAddress()))));
        relayd.signal(SIGHUP);
        QVERIFY(events.waitFor({{"type", "board"}, {"board", "tcp"}, {"open", true}}));
        QCOMPARE(call(relayd, "POST", "/api/boards/tcp/relays/5/off").status, 200);
        QCOMPARE(board.commands().last(), QByteArray("3;5;D;\r"));

        server.stop();
        QVERIFY(events.waitFor({{"type", "board"}, {"board", "tcp"}, {"open", false}}));
        QCOMPARE(call(relayd, "POST", "/api/boards/tcp/relays/5/off").status, 503);
    }

    void eventsCanKeepToOneBoard() {
        QTemporaryDir dir;
        PtyBoard one;
        PtyBoard two;
        answerAsABoard(one);
        answerAsABoard(two);
        Relayd relayd(dir);
        QVERIFY(relayd.writeConfig(
            served(boardConfig("um", one.slavePath()) + boardConfig("dois", two.slavePath()))));
        QVERIFY(relayd.start());
        EventClient events(relayd, "?board=dois");
        QVERIFY(events.connected());
        QCOMPARE(call(relayd, "POST", "/api/boards/um/relays/1/on").status, 200);
        QCOMPARE(call(relayd, "POST", "/api/boards/dois/relays/2/on").status, 200);
        QVERIFY(events.waitFor({{"type", "traffic"}, {"line", "[<] R:3;2;L;0;"}}));
        for (const QJsonObject& event : events.events()) {
            QCOMPARE(event["board"].toString(), QStringLiteral("dois"));
        }
        EventClient unknown(relayd, "?board=tres");
        QVERIFY(unknown.closedByServer());
    }

    void aTokenIsNeededOnceOneIsSet() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoard(board);
        const QString tokenPath = dir.filePath("token");
        QVERIFY(RelaydProcess::writeTokenFile(tokenPath, "t0ken-of-the-test"));
        Relayd relayd(dir);
        QVERIFY(
            relayd.writeConfig(served(boardConfig("b", board.slavePath(), "read_back = false\n"),
                                      "token_file = " + tokenPath.toUtf8() + "\n")));
        QVERIFY(relayd.start());

        const QByteArray right = "t0ken-of-the-test";
        for (const QByteArray& wrong :
             {QByteArray(), QByteArray("t0ken-of-the-tes"), QByteArray("t0ken-of-the-test2")}) {
            const Response refused = call(relayd, "POST", "/api/boards/b/relays/1/on", {}, wrong);
            QCOMPARE(refused.status, 401);
            QVERIFY(!refused.json["error"].toString().isEmpty());
            QCOMPARE(call(relayd, "GET", "/api/boards", {}, wrong).status, 401);
        }
        QVERIFY(board.received().isEmpty());
        QCOMPARE(call(relayd, "POST", "/api/boards/b/relays/1/on", {}, right).status, 200);
        QCOMPARE(board.received(), QByteArray("3;1;L;0;\r"));

        EventClient without(relayd);
        QVERIFY(without.closedByServer());
        EventClient with(relayd, {}, right);
        QVERIFY(with.connected());
        QCOMPARE(call(relayd, "POST", "/api/boards/b/relays/1/off", {}, right).status, 200);
        QVERIFY(with.waitFor({{"type", "traffic"}, {"line", "[>] 3;1;D;\\r"}}));
        QVERIFY(!relayd.said().contains(right));
    }

    // SIGTERM while a command waits for a board that keeps answering: relayd ends at once
    // (the wait is cut short), with status 0, and the waiting client is not left hanging.
    void sigtermEndsItWhileACommandWaits() {
        QTemporaryDir dir;
        PtyBoard board;
        board.answerWith([](const QByteArray&) {
            Answer answer;
            for (int i = 0; i < 200; ++i) {
                answer.append({50ms, "x"});  // a reply that goes on for 10 s
            }
            return answer;
        });
        Relayd relayd(dir);
        QVERIFY(relayd.writeConfig(served(boardConfig("b", board.slavePath()))));
        QVERIFY(relayd.start());
        QNetworkAccessManager network;
        QNetworkReply* waiting = send(network, relayd, "POST", "/api/boards/b/relays/1/off");
        QTRY_COMPARE_WITH_TIMEOUT(board.commands().size(), 1, kWait);
        relayd.signal(SIGTERM);
        QCOMPARE(relayd.waitForEnd(), 0);
        QVERIFY(relayd.said().contains("encerrado"));
        const Response cut = finish(waiting);
        QVERIFY(cut.status != 200);
    }

    // A board retired by a reload, or lost, while its job waits for a reply: the 503 lists
    // what went out, the command whose reply was cut short marked.
    void aJobCutShortListsWhatWentOut_data() {
        QTest::addColumn<bool>("byReload");
        QTest::newRow("a reload retires the board") << true;
        QTest::newRow("the board is lost") << false;
    }

    void aJobCutShortListsWhatWentOut() {
        QFETCH(bool, byReload);
        QTemporaryDir dir;
        PtyBoard board;
        auto switched = std::make_shared<bool>(false);  // the board's thread's own
        board.answerWith([switched](const QByteArray& command) {
            if (command.startsWith("3;")) {
                *switched = true;
                return Answer{{5ms, "OK\r"}};
            }
            if (!*switched) {
                return Answer{{5ms, command.mid(2, 1) + ";0;\r"}};
            }
            // The read-back's reply goes on for 10 s, a byte at once and then every 10 ms:
            // the board's thread would have to stall for ten times that before relayd's
            // 100 ms of silence could end the reply early, loaded machine or not.
            Answer slow{{0ms, "."}};
            for (int i = 0; i < 1000; ++i) {
                slow.append({10ms, "."});
            }
            return slow;
        });
        Relayd relayd(dir);
        QVERIFY(
            relayd.writeConfig(served(boardConfig("b", board.slavePath(), "read_back = true\n"))));
        QVERIFY(relayd.start());
        QNetworkAccessManager network;
        EventClient events(relayd);
        QVERIFY(events.connected());
        QVERIFY(board.waitForCommands(7, std::chrono::milliseconds(kWait)));  // opening's read
        QNetworkReply* waiting = send(network, relayd, "POST", "/api/boards/b/relays/1/on");
        QTRY_VERIFY_WITH_TIMEOUT(board.commands().contains("3;1;L;0;\r"), kWait);
        const qsizetype switchAt = board.commands().indexOf("3;1;L;0;\r");
        QTRY_COMPARE_WITH_TIMEOUT(board.commands().size(), switchAt + 2, kWait);  // read back
        if (byReload) {
            QVERIFY(relayd.writeConfig(
                served(boardConfig("b", board.slavePath(), "read_back = false\n"))));
            relayd.signal(SIGHUP);
        } else {
            board.hangUp();
        }

        const Response cut = finish(waiting);
        QCOMPARE(cut.status, 503);
        const QJsonArray exchanges = cut.json["exchanges"].toArray();
        QCOMPARE(exchanges.size(), 2);
        QCOMPARE(exchanges[0]["command"].toString(), QStringLiteral("3;1;L;0;\\r"));
        QCOMPARE(exchanges[0]["reply"].toString(), QStringLiteral("OK\\r"));
        QCOMPARE(exchanges[1]["command"].toString(), QStringLiteral("2;1;\\r"));
        QCOMPARE(exchanges[1]["cut"].toBool(), true);
        QVERIFY(!cut.json["error"].toString().isEmpty());
    }

    // Reloads that change a board, sixty in a row, while clients send their commands: every
    // command the board heard is listed in its request's answer, 503 or not, so a client that
    // tries again knows what the board did; a command listed nowhere never reached it.
    void underReloadsEveryAnswerListsWhatReachedTheBoard() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoard(board);
        Relayd relayd(dir);
        const auto configWith = [&](int poll) {
            return served(
                boardConfig("b", board.slavePath(),
                            "read_back = false\npoll_ms = " + QByteArray::number(poll) + "\n"));
        };
        QVERIFY(relayd.writeConfig(configWith(0)));
        QVERIFY(relayd.start());

        constexpr int kClients = 8;
        constexpr int kEach = 10;
        std::vector<std::unique_ptr<QNetworkAccessManager>> networks;
        QHash<QByteArray, QList<QByteArray>> listed;  // command sent -> the answer's commands
        QHash<QByteArray, int> statuses;
        std::function<void(int, int)> next = [&](int client, int step) {
            if (step == kEach) {
                return;
            }
            const int ms = client * 100 + step + 1;
            const QByteArray command =
                "3;" + QByteArray::number(client % 7 + 1) + ";L;" + QByteArray::number(ms) + ";\r";
            QNetworkReply* reply =
                send(*networks[size_t(client)], relayd, "POST",
                     QStringLiteral("/api/boards/b/relays/%1/on").arg(client % 7 + 1),
                     QByteArray("{\"ms\":") + QByteArray::number(ms) + "}");
            connect(reply, &QNetworkReply::finished, this, [&, reply, client, step, command] {
                statuses[command] =
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                const QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
                QList<QByteArray> commands;
                for (const QJsonValue& exchange : json["exchanges"].toArray()) {
                    commands.append(exchange["command"].toString().replace("\\r", "\r").toLatin1());
                }
                listed[command] = commands;
                reply->deleteLater();
                QTimer::singleShot(50, this, [&next, client, step] { next(client, step + 1); });
            });
        };
        for (int client = 0; client < kClients; ++client) {
            networks.push_back(std::make_unique<QNetworkAccessManager>());
            next(client, 0);
        }
        for (int reload = 1; reload <= 60; ++reload) {
            QVERIFY(relayd.writeConfig(configWith(reload % 2 == 0 ? 0 : kMostPollMs)));
            relayd.signal(SIGHUP);
            QTest::qWait(100);
        }
        QTRY_COMPARE_WITH_TIMEOUT(listed.size(), kClients * kEach, 120000);

        int refused = 0;
        for (const QByteArray& heard : board.commands()) {
            QVERIFY2(listed.contains(heard), heard.constData());
            QVERIFY2(listed[heard].contains(heard), heard.constData());
        }
        for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
            QVERIFY2(statuses[it.key()] == 200 || statuses[it.key()] == 503, it.key().constData());
            QCOMPARE(it.value().contains(it.key()), board.commands().contains(it.key()));
            refused += statuses[it.key()] == 503 ? 1 : 0;
        }
        QVERIFY(!board.commands().isEmpty());
        qInfo("%d of %d commands got 503; the board heard %d", refused, kClients * kEach,
              int(board.commands().size()));
    }

    // SIGHUP: a board added is served, one removed is gone, one unchanged keeps its open
    // port and its log; a file with errors changes nothing.
    void sighupReadsTheFileAgain() {
        QTemporaryDir dir;
        PtyBoard kept;
        PtyBoard removed;
        PtyBoard added;
        for (PtyBoard* board : {&kept, &removed, &added}) {
            answerAsABoard(*board);
        }
        const QByteArray kNoReadBack = "read_back = false\n";  // the log holds commands only
        Relayd relayd(dir);
        QVERIFY(
            relayd.writeConfig(served(boardConfig("kept", kept.slavePath(), kNoReadBack) +
                                      boardConfig("removed", removed.slavePath(), kNoReadBack))));
        QVERIFY(relayd.start());
        QCOMPARE(call(relayd, "POST", "/api/boards/kept/relays/1/on").status, 200);

        QVERIFY(relayd.writeConfig(
            served(boardConfig("kept", kept.slavePath(), kNoReadBack) + "[broken\n")));
        relayd.signal(SIGHUP);
        QVERIFY(relayd.waitToSay("seguem como estavam"));
        QCOMPARE(call(relayd, "GET", "/api/boards/removed").status, 200);

        QVERIFY(relayd.writeConfig(served(boardConfig("kept", kept.slavePath(), kNoReadBack) +
                                          boardConfig("added", added.slavePath(), kNoReadBack))));
        relayd.signal(SIGHUP);
        QTRY_COMPARE_WITH_TIMEOUT(call(relayd, "GET", "/api/boards/removed").status, 404, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(call(relayd, "GET", "/api/boards/added").json["open"].toBool(),
                                 kWait);
        QCOMPARE(call(relayd, "POST", "/api/boards/added/relays/2/off").status, 200);
        QCOMPARE(added.received(), QByteArray("3;2;D;\r"));
        QCOMPARE(call(relayd, "GET", "/api/boards/kept/log").json["lines"].toArray().size(), 2);
        QCOMPARE(call(relayd, "POST", "/api/boards/kept/relays/1/off").status, 200);
    }
};

QTEST_GUILESS_MAIN(RelaydApiTest)
#include "relayd_api_test.moc"
