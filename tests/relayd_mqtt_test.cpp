// relayd on an MQTT broker: mosquitto started by the test on a loopback port of its own,
// relayd with boards played on pseudo-terminals, and mosquitto_sub and mosquitto_pub as
// independent clients. The bytes that each set payload sends (and the payloads that send
// nothing), the retained state, availability and the last will, the discovery configs, the
// log topic, and a broker restart in the middle: relayd comes back, availability is right
// again, and a command published then reaches the board once. Skipped without mosquitto.

#include <QFile>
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
#include <QtTest>
#include <memory>

#include "support/relayd_process.h"
#include "tools/pty/pty_board.h"

using relay::pty::Answer;
using relay::pty::PtyBoard;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 30000;  // ms: a bound for a loaded machine, never a timing check

QString program(const QString& name) {
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty()) {
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin")});
    }
    return found;
}

void answerAsABoard(PtyBoard& board, QList<int> on = {}) {
    board.answerWith([on](const QByteArray& command) {
        if (command.startsWith("2;")) {
            const int relay = command.mid(2, 1).toInt();
            return Answer{{5ms, on.contains(relay) ? QByteArray("S;1") : QByteArray("S;0")}};
        }
        return Answer{{5ms, "R:" + command.chopped(1)}};
    });
}

quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// mosquitto on 127.0.0.1:port, without persistence: a restart forgets every retained
// message and session, so what is there afterwards was published again.
class Broker {
public:
    Broker(QTemporaryDir& dir, quint16 port) : dir_(dir), port_(port) {}
    ~Broker() { stop(); }

    bool start() {
        const QString config = dir_.filePath(QStringLiteral("mosquitto.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return false;
        }
        file.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n"
                                  "persistence false\n")
                       .arg(port_)
                       .toUtf8());
        file.close();
        process_.setStandardErrorFile(dir_.filePath(QStringLiteral("mosquitto.log")),
                                      QIODevice::Append);
        process_.start(program(QStringLiteral("mosquitto")), {QStringLiteral("-c"), config});
        QDeadlineTimer deadline(kWait);
        while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (probe.waitForConnected(1000)) {
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }
    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(kWait);
        }
    }
    quint16 port() const { return port_; }

private:
    QTemporaryDir& dir_;
    quint16 port_;
    QProcess process_;
};

// mosquitto_sub on every topic: each message as "retained|topic|payload".
class Subscriber {
public:
    Subscriber(const Broker& broker, const QString& filter = QStringLiteral("#")) {
        process_.start(
            program(QStringLiteral("mosquitto_sub")),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(broker.port()), QStringLiteral("-t"), filter, QStringLiteral("-q"),
             QStringLiteral("1"), QStringLiteral("-F"), QStringLiteral("%r|%t|%p")});
        process_.waitForStarted(kWait);
    }
    ~Subscriber() {
        process_.kill();
        process_.waitForFinished(kWait);
    }
    // Waits for a message; true when it has come (after those seen before).
    bool waitFor(const QString& topic, const QByteArray& payload, bool retained = false) {
        const QByteArray wanted = (retained ? "1|" : "") + topic.toUtf8() + '|' + payload;
        QDeadlineTimer deadline(kWait);
        while (!deadline.hasExpired()) {
            while (process_.canReadLine()) {
                QByteArray line = process_.readLine();
                line.chop(1);
                lines_.append(line);
                if (line == wanted || (!retained && line.mid(2) == wanted)) {
                    return true;
                }
            }
            process_.waitForReadyRead(100);
        }
        qWarning("not seen: %s; seen: %s", wanted.constData(), lines_.join('\n').constData());
        return false;
    }
    // Waits for a retained message on the topic; its payload.
    QByteArray retainedPayload(const QString& topic) {
        const QByteArray prefix = "1|" + topic.toUtf8() + '|';
        QDeadlineTimer deadline(kWait);
        while (!deadline.hasExpired()) {
            for (const QByteArray& line : lines_) {
                if (line.startsWith(prefix)) {
                    return line.mid(prefix.size());
                }
            }
            while (process_.canReadLine()) {
                QByteArray line = process_.readLine();
                line.chop(1);
                lines_.append(line);
            }
            process_.waitForReadyRead(100);
        }
        return {};
    }

private:
    QProcess process_;
    QByteArrayList lines_;
};

bool publish(const Broker& broker, const QString& topic, const QByteArray& payload) {
    return QProcess::execute(program(QStringLiteral("mosquitto_pub")),
                             {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"), QString::number(broker.port()),
                              QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"),
                              topic, QStringLiteral("-m"), QString::fromUtf8(payload)}) == 0;
}

using relay::testing::RelaydProcess;

// relayd on the broker, serving `boards`.
class Relayd : public RelaydProcess {
public:
    using RelaydProcess::RelaydProcess;

    bool start(const Broker& broker, const QByteArray& boards) {
        return writeConfig(loopbackServer() + "[mqtt]\nhost = 127.0.0.1\nport = " +
                           QByteArray::number(broker.port()) + "\nclient_id = teste\n" + boards) &&
               RelaydProcess::start();
    }
    // Reads one relay's state through the HTTP API, as another client; the status.
    int readState(const QString& board, int relay) {
        QNetworkAccessManager network;
        QNetworkRequest request(
            url(QStringLiteral("/api/boards/%1/relays/%2/read").arg(board).arg(relay)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray()));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        finished.wait(kWait);
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }
};

// Without read-back: the board hears only what the set messages send.
QByteArray board(const QString& name, const QString& port) {
    return RelaydProcess::boardSection(name, port, "read_back = false\n");
}

const QString kTopics = QStringLiteral("relay-panel/b");

}  // namespace

class RelaydMqttTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        for (const char* name : {"mosquitto", "mosquitto_sub", "mosquitto_pub"}) {
            if (program(QString::fromLatin1(name)).isEmpty()) {
                QSKIP(qPrintable(QStringLiteral("%1 não está instalado (scripts/deps.sh instala "
                                                "mosquitto e mosquitto-clients)")
                                     .arg(QString::fromLatin1(name))));
            }
        }
    }

    // Each accepted payload's bytes at the board, in order, and the refused ones send
    // nothing (a last good command closes the run, so nothing can still be on its way).
    void setPayloadsReachTheBoardByteForByte() {
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        PtyBoard pty;
        answerAsABoard(pty);
        Relayd relayd(dir);
        Subscriber all(broker);
        QVERIFY(relayd.start(broker, board("b", pty.slavePath())));
        QVERIFY(all.waitFor(kTopics + "/availability", "online"));

        const QList<QPair<QString, QByteArray>> sent = {
            {"1", "ON"},
            {"1", "on"},  // refused: the payloads are upper case
            {"2", "OFF"},
            {"3", R"({"state":"ON","ms":500})"},
            {"3", R"({"state":"ON","ms":-1})"},    // refused: out of range
            {"3", R"({"state":"ON","ms":1.5})"},   // refused: not whole
            {"3", R"({"state":"OFF","ms":500})"},  // refused: no timing for off
            {"3", R"({"state":"ON","pulse":1})"},  // refused: unknown field
            {"4", R"({"state":"OFF"})"},
            {"8", "ON"},   // refused: no relay 8
            {"5", "[1]"},  // refused: no object
            {"6", "OFF"},
        };
        for (const auto& [relay, payload] : sent) {
            QVERIFY(publish(broker, kTopics + "/relay/" + relay + "/set", payload));
        }
        QVERIFY(pty.waitForCommands(5, std::chrono::milliseconds(kWait)));
        QVERIFY(all.waitFor(kTopics + "/log", "[<] R:3;6;D;"));
        QCOMPARE(pty.received(), QByteArray("3;1;L;;\r3;2;D;\r3;3;L;500;\r3;4;D;\r3;6;D;\r"));
        QVERIFY(relayd.waitToSay("relay-panel/b/relay/1/set: \"on\" ignorado"));
    }

    // Discovery, the log, the retained state and availability, read by clients that come
    // later; a board pulled and plugged back; relayd killed leaves its will.
    void retainedTopicsAvailabilityAndTheWill() {
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        auto pty = std::make_unique<PtyBoard>();
        answerAsABoard(*pty, {4});
        const QString link = dir.filePath(QStringLiteral("ttyBOARD"));
        QVERIFY(QFile::link(pty->slavePath(), link));
        Relayd relayd(dir);
        QVERIFY(relayd.start(broker, board("b", link)));
        Subscriber all(broker);
        QVERIFY(all.waitFor(kTopics + "/availability", "online"));
        QCOMPARE(relayd.readState(QStringLiteral("b"), 4), 200);
        QCOMPARE(relayd.readState(QStringLiteral("b"), 7), 200);
        QVERIFY(all.waitFor(kTopics + "/log", "[>] 2;4;\\r"));
        QVERIFY(all.waitFor(kTopics + "/relay/4/state", "ON"));
        QVERIFY(all.waitFor(kTopics + "/relay/7/state", "OFF"));

        Subscriber later(broker);
        QCOMPARE(later.retainedPayload(kTopics + "/relay/4/state"), QByteArray("ON"));
        QCOMPARE(later.retainedPayload(kTopics + "/relay/7/state"), QByteArray("OFF"));
        Subscriber discovery(broker, QStringLiteral("homeassistant/#"));
        for (int relay = 1; relay <= 7; ++relay) {
            const QString topic = QStringLiteral("homeassistant/switch/b_%1/config").arg(relay);
            const QByteArray payload = discovery.retainedPayload(topic);
            const QJsonObject config = QJsonDocument::fromJson(payload).object();
            const QString base = kTopics + QStringLiteral("/relay/%1/").arg(relay);
            QCOMPARE(config["command_topic"].toString(), base + "set");
            QCOMPARE(config["state_topic"].toString(), base + "state");
            QCOMPARE(config["availability_topic"].toString(), kTopics + "/availability");
            QCOMPARE(config["unique_id"].toString(), QStringLiteral("relay-panel_b_%1").arg(relay));
            QCOMPARE(config["payload_on"].toString(), QStringLiteral("ON"));
            QCOMPARE(config["payload_off"].toString(), QStringLiteral("OFF"));
            QVERIFY(!config["name"].toString().isEmpty());
            QCOMPARE(config["device"].toObject()["identifiers"].toArray().first().toString(),
                     QStringLiteral("relay-panel_b"));
        }

        pty->hangUp();
        QVERIFY(all.waitFor(kTopics + "/availability", "offline"));
        auto again = std::make_unique<PtyBoard>();
        answerAsABoard(*again);
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(again->slavePath(), link));
        QVERIFY(all.waitFor(kTopics + "/availability", "online"));

        relayd.kill();
        QVERIFY(all.waitFor(kTopics + "/availability", "offline"));
        Subscriber after(broker, kTopics + "/availability");
        QVERIFY(after.waitFor(kTopics + "/availability", "offline", true));
    }

    // The broker restarts without persistence: relayd connects again, publishes its retained
    // topics and subscribes again; a command published then reaches the board once.
    void aBrokerRestartLosesAndDoublesNothing() {
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        PtyBoard pty;
        answerAsABoard(pty, {2});
        Relayd relayd(dir);
        QVERIFY(relayd.start(broker, board("b", pty.slavePath())));
        {
            Subscriber all(broker);
            QVERIFY(all.waitFor(kTopics + "/availability", "online"));
            QCOMPARE(relayd.readState(QStringLiteral("b"), 2), 200);
            QVERIFY(all.waitFor(kTopics + "/relay/2/state", "ON"));
        }
        broker.stop();
        QVERIFY(relayd.waitToSay("sem conexão"));
        QVERIFY(broker.start());
        Subscriber all(broker);
        QVERIFY(all.waitFor(kTopics + "/availability", "online"));
        Subscriber later(broker);
        QCOMPARE(later.retainedPayload(kTopics + "/availability"), QByteArray("online"));
        QCOMPARE(later.retainedPayload(kTopics + "/relay/2/state"), QByteArray("ON"));

        const qsizetype before = pty.commands().size();
        QVERIFY(publish(broker, kTopics + "/relay/5/set", "ON"));
        QVERIFY(publish(broker, kTopics + "/relay/6/set", "OFF"));
        QVERIFY(all.waitFor(kTopics + "/log", "[<] R:3;6;D;"));
        QCOMPARE(pty.commands().mid(before), (QList<QByteArray>{"3;5;L;;\r", "3;6;D;\r"}));
    }
};

QTEST_GUILESS_MAIN(RelaydMqttTest)
#include "relayd_mqtt_test.moc"
