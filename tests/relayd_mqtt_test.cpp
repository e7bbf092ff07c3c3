// relayd on an MQTT broker: mosquitto started by the test on a loopback port of its own,
// relayd with boards played on pseudo-terminals, and mosquitto_sub and mosquitto_pub as
// independent clients. The bytes that each set payload sends (and the payloads that send
// nothing), the retained state, availability and the last will, the discovery configs, the
// log topic, many boards announced in waves, and a broker restart in the middle: relayd comes
// back, availability is right again, and a command published then reaches the board once.
// Skipped without mosquitto.

#include <unistd.h>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "support/answering_board.h"
#include "support/missing_device.h"
#include "support/mqtt_broker.h"
#include "support/network_addresses.h"
#include "support/process_status.h"
#include "support/relayd_http.h"
#include "support/relayd_process.h"
#include "tools/pty/pty_board.h"

using relay::pty::Answer;
using relay::pty::PtyBoard;
using namespace std::chrono_literals;
using relay::testing::answerAsABoard;
using relay::testing::answerAsABoardWith;
using relay::testing::freePort;
using relay::testing::installedProgram;
using Broker = relay::testing::MqttBroker;

namespace {

constexpr int kWait = 30000;  // ms: a bound for a loaded machine, never a timing check

// mosquitto_sub on every topic: each message as "retained|topic|payload". The payload comes
// from mosquitto_sub in hexadecimal, so that a payload of several lines (the log topic's)
// stays one message.
class Subscriber {
public:
    Subscriber(const Broker& broker, const QString& filter = QStringLiteral("#")) {
        process_.start(
            installedProgram(QStringLiteral("mosquitto_sub")),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(broker.port()), QStringLiteral("-t"), filter, QStringLiteral("-q"),
             QStringLiteral("1"), QStringLiteral("-F"), QStringLiteral("%r|%t|%x")});
        process_.waitForStarted(kWait);
    }
    ~Subscriber() {
        process_.kill();
        process_.waitForFinished(kWait);
    }
    // Waits for a message; true when it has come (after those seen before).
    bool waitFor(const QString& topic, const QByteArray& payload, bool retained = false) {
        const QByteArray wanted = (retained ? "1|" : "") + topic.toUtf8() + '|' + payload;
        if (waitUntil([&](const QByteArray& message) {
                return message == wanted || (!retained && message.mid(2) == wanted);
            })) {
            return true;
        }
        qWarning("not seen: %s; seen: %s", wanted.constData(), messages_.join('\n').constData());
        return false;
    }
    // Waits for the next message on the topic (after those seen before); its payload.
    QByteArray next(const QString& topic) {
        const QByteArray infix = '|' + topic.toUtf8() + '|';
        if (waitUntil(
                [&](const QByteArray& message) { return message.mid(1).startsWith(infix); })) {
            return messages_.at(next_ - 1).mid(1 + infix.size());
        }
        qWarning("nothing on %s; seen: %s", qPrintable(topic), messages_.join('\n').constData());
        return {};
    }
    // The payloads of every message on the topic so far, in order (retained ones left out).
    QByteArrayList payloads(const QString& topic) {
        readWhatCame();
        const QByteArray prefix = "0|" + topic.toUtf8() + '|';
        QByteArrayList found;
        for (const QByteArray& message : std::as_const(messages_)) {
            if (message.startsWith(prefix)) {
                found.append(message.mid(prefix.size()));
            }
        }
        return found;
    }
    // The lines of every message on the log topic so far, in order: each message holds one
    // or more lines, a "\n" between two.
    QByteArrayList logLines(const QString& topic) {
        QByteArrayList lines;
        for (const QByteArray& payload : payloads(topic)) {
            lines += payload.split('\n');
        }
        return lines;
    }
    // Waits for a line on the log topic, in any message seen so far or to come, without
    // passing over the messages that waitFor() and next() have not seen yet.
    bool waitForLogLine(const QString& topic, const QByteArray& line) {
        QDeadlineTimer deadline(kWait);
        while (!logLines(topic).contains(line)) {
            if (deadline.hasExpired()) {
                qWarning("no log line %s; seen: %s", line.constData(),
                         messages_.join('\n').constData());
                return false;
            }
            process_.waitForReadyRead(100);
        }
        return true;
    }
    // Waits until each of `wanted` ("topic|payload") has come, in any order, retained or
    // not; true when all have.
    bool waitForEach(QSet<QByteArray> wanted) {
        QDeadlineTimer deadline(kWait);
        while (!deadline.hasExpired() && !wanted.isEmpty()) {
            readWhatCame();
            for (const QByteArray& message : std::as_const(messages_)) {
                wanted.remove(message.mid(2));
            }
            process_.waitForReadyRead(100);
        }
        if (!wanted.isEmpty()) {
            qWarning("not seen: %s", QByteArrayList(wanted.begin(), wanted.end()).join(' ').data());
        }
        return wanted.isEmpty();
    }
    // Waits for a retained message on the topic; its payload.
    QByteArray retainedPayload(const QString& topic) {
        const QByteArray prefix = "1|" + topic.toUtf8() + '|';
        QDeadlineTimer deadline(kWait);
        while (!deadline.hasExpired()) {
            readWhatCame();
            for (const QByteArray& message : std::as_const(messages_)) {
                if (message.startsWith(prefix)) {
                    return message.mid(prefix.size());
                }
            }
            process_.waitForReadyRead(100);
        }
        return {};
    }

private:
    void readWhatCame() {
        while (process_.canReadLine()) {
            QByteArray line = process_.readLine();
            line.chop(1);
            const qsizetype payloadAt = line.lastIndexOf('|') + 1;
            messages_.append(line.left(payloadAt) + QByteArray::fromHex(line.mid(payloadAt)));
        }
    }
    // Reads until a message not seen by waitFor() or next() before matches.
    template <typename Match>
    bool waitUntil(Match matches) {
        QDeadlineTimer deadline(kWait);
        while (!deadline.hasExpired()) {
            readWhatCame();
            while (next_ < messages_.size()) {
                if (matches(messages_.at(next_++))) {
                    return true;
                }
            }
            process_.waitForReadyRead(100);
        }
        return false;
    }

    QProcess process_;
    QByteArrayList messages_;
    qsizetype next_ = 0;  // the first message that waitFor() and next() have not looked at
};

enum class Retain { No, Yes };

bool publish(const Broker& broker, const QString& topic, const QByteArray& payload,
             Retain retain = Retain::No) {
    QStringList arguments = {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("-p"), QString::number(broker.port()),
                             QStringLiteral("-q"), QStringLiteral("1"),
                             QStringLiteral("-t"), topic,
                             QStringLiteral("-m"), QString::fromUtf8(payload)};
    if (retain == Retain::Yes) {
        arguments << QStringLiteral("-r");
    }
    return QProcess::execute(installedProgram(QStringLiteral("mosquitto_pub")), arguments) == 0;
}

// A payload too large for a command line goes through mosquitto_pub's standard input.
bool publishHuge(const Broker& broker, const QString& topic, qsizetype bytes) {
    QProcess pub;
    pub.start(installedProgram(QStringLiteral("mosquitto_pub")),
              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
               QString::number(broker.port()), QStringLiteral("-q"), QStringLiteral("1"),
               QStringLiteral("-t"), topic, QStringLiteral("-s")});
    if (!pub.waitForStarted(kWait)) {
        return false;
    }
    const QByteArray chunk(1 << 20, 'x');
    for (qsizetype sent = 0; sent < bytes; sent += chunk.size()) {
        pub.write(chunk);
        while (pub.bytesToWrite() > 0) {
            if (!pub.waitForBytesWritten(kWait)) {
                return false;
            }
        }
    }
    pub.closeWriteChannel();
    return pub.waitForFinished(kWait * 4) && pub.exitCode() == 0;
}

// The processor time relayd has used so far (user and system), in clock ticks.
qint64 cpuTicks(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray stat = file.readAll();
    // The fields after the command's name, which is in parentheses: utime and stime are
    // the 12th and 13th of them.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

using relay::testing::RelaydProcess;
using relay::testing::statusKb;

// relayd on the broker, serving `boards`.
class Relayd : public RelaydProcess {
public:
    using RelaydProcess::RelaydProcess;

    bool start(const Broker& broker, const QByteArray& boards,
               const QByteArray& mqttLines = "client_id = teste\n") {
        return writeConfig(broker, boards, mqttLines) && RelaydProcess::start();
    }
    bool writeConfig(const Broker& broker, const QByteArray& boards,
                     const QByteArray& mqttLines = "client_id = teste\n") {
        return RelaydProcess::writeConfig(loopbackServer() + "[mqtt]\nhost = 127.0.0.1\nport = " +
                                          QByteArray::number(broker.port()) + '\n' + mqttLines +
                                          boards);
    }
    // Waits for the connection of `clientId` ("<client_id>-<board>"); false when it did not.
    bool waitToConnect(const QByteArray& clientId) { return waitToSay(clientId + ": conectado"); }
    // The client ids it has connected with.
    QByteArrayList connectedIds() {
        QByteArrayList ids;
        for (const QByteArray& line : said().split('\n')) {
            const qsizetype at = line.indexOf(": conectado a ");
            if (line.startsWith("relayd: mqtt: ") && at > 0) {
                ids.append(line.mid(14, at - 14));
            }
        }
        return ids;
    }
    // The board's traffic log through the HTTP API, each line in the log's readable form.
    QByteArrayList trafficLines(const QString& board) {
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(url(QStringLiteral("/api/boards/%1/log").arg(board)))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        finished.wait(kWait);
        QByteArrayList lines;
        for (const QJsonValue& line :
             QJsonDocument::fromJson(reply->readAll()).object()["lines"].toArray()) {
            lines.append(line["line"].toString().toUtf8());
        }
        return lines;
    }
    // Reads one relay's state through the HTTP API, as another client; the status.
    // Sets board b's power-up state over HTTP (mode "last", "on" or "off"), with a seat's
    // header when one is given; the status.
    int setPowerUp(const QByteArray& mode, const QByteArray& seat = {}) {
        QNetworkAccessManager network;
        QNetworkRequest request(url(QStringLiteral("/api/boards/b/power-up")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        if (!seat.isEmpty()) {
            request.setRawHeader("X-Relay-Seat", seat);
        }
        return relay::testing::finished(network.post(request, R"({"mode":")" + mode + R"("})"))
            .status;
    }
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

// relayd says it is connected as its connection's callback runs, before its subscriptions
// have left: a set published at once can reach the broker first and be heard by no one. A
// board's link publishes its availability after it subscribes, on the same connection, so
// once the broker holds the availability the link hears its commands.
bool listening(const Broker& broker, const QString& board,
               const QString& prefix = QStringLiteral("relay-panel")) {
    Subscriber availability(broker, prefix + '/' + board + QStringLiteral("/availability"));
    return !availability.next(prefix + '/' + board + QStringLiteral("/availability")).isEmpty();
}

// A throwaway certificate for 127.0.0.1, made by openssl: the broker's, and the one that
// relayd trusts (its own authority). A broker started as root reads its key as the user it
// turns into, so the folder and the key are left readable to all.
bool makeCertificate(const QTemporaryDir& dir) {
    return QProcess::execute(
               installedProgram(QStringLiteral("openssl")),
               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), dir.filePath(QStringLiteral("broker.key")),
                QStringLiteral("-out"), dir.filePath(QStringLiteral("broker.pem")),
                QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                QStringLiteral("subjectAltName=IP:127.0.0.1")}) == 0 &&
           QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther) &&
           QFile::setPermissions(
               dir.filePath(QStringLiteral("broker.key")),
               QFile::permissions(dir.filePath(QStringLiteral("broker.key"))) | QFile::ReadOther);
}

// A broker and two relayd on it, each in a folder of its own and on a board of its own
// that answers as a board does; the test starts the broker and each relayd.
struct TwoRelayd {
    QTemporaryDir dir;
    QTemporaryDir otherDir;
    Broker broker{dir, freePort()};
    PtyBoard first;
    PtyBoard second;
    Relayd one{dir};
    Relayd two{otherDir};

    TwoRelayd() {
        answerAsABoard(first);
        answerAsABoard(second);
    }
};

}  // namespace

class RelaydMqttTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        for (const char* name : {"mosquitto", "mosquitto_sub", "mosquitto_pub"}) {
            if (installedProgram(QString::fromLatin1(name)).isEmpty()) {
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
            {"5", R"({"state":"ON"})"},
            {"6", "OFF"},
        };
        for (const auto& [relay, payload] : sent) {
            QVERIFY(publish(broker, kTopics + "/relay/" + relay + "/set", payload));
        }
        QVERIFY(pty.waitForCommands(6, std::chrono::milliseconds(kWait)));
        QVERIFY(all.waitForLogLine(kTopics + "/log", "[<] R:3;6;D;"));
        QCOMPARE(pty.received(),
                 QByteArray("3;1;L;0;\r3;2;D;\r3;3;L;500;\r3;4;D;\r3;5;L;0;\r3;6;D;\r"));
        QVERIFY(relayd.waitToSay("relay-panel/b/relay/1/set: \"on\" ignorado"));
        // In relayd's log each of these commands carries the seat "mqtt", with no client.
        const QJsonArray lines =
            relay::testing::request(relayd, "GET", "/api/boards/b/log").json["lines"].toArray();
        int commands = 0;
        for (const QJsonValue& line : lines) {
            if (line["line"].toString().startsWith(u"[>] 3;")) {
                ++commands;
                QCOMPARE(line["seat"].toString(), QStringLiteral("mqtt"));
                QVERIFY(!line.toObject().contains("client"));
            }
        }
        QCOMPARE(commands, 6);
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
        QVERIFY(all.waitForLogLine(kTopics + "/log", "[>] 2;4;\\r"));
        QVERIFY(all.waitFor(kTopics + "/relay/4/state", "ON"));
        QVERIFY(all.waitFor(kTopics + "/relay/7/state", "OFF"));

        Subscriber later(broker);
        QCOMPARE(later.retainedPayload(kTopics + "/relay/4/state"), QByteArray("ON"));
        QCOMPARE(later.retainedPayload(kTopics + "/relay/7/state"), QByteArray("OFF"));
        Subscriber discovery(broker, QStringLiteral("homeassistant/#"));
        for (int relay = 1; relay <= 7; ++relay) {
            const QString topic =
                QStringLiteral("homeassistant/switch/relay-panel/b_%1/config").arg(relay);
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
        QVERIFY(all.waitForLogLine(kTopics + "/log", "[<] R:3;6;D;"));
        QCOMPARE(pty.commands().mid(before), (QList<QByteArray>{"3;5;L;0;\r", "3;6;D;\r"}));
    }

    // The broker keeps relayd's session while relayd is away: a command published then
    // reaches the board once relayd is back.
    void aCommandSentWhileRelaydIsAwayArrivesWhenItIsBack() {
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        PtyBoard pty;
        answerAsABoard(pty);
        {
            Relayd relayd(dir);
            QVERIFY(relayd.start(broker, board("b", pty.slavePath())));
            QVERIFY(relayd.waitToConnect("teste-b"));
        }
        QVERIFY(publish(broker, kTopics + "/relay/6/set", "OFF"));
        Relayd relayd(dir);
        QVERIFY(relayd.start(broker, board("b", pty.slavePath())));
        QVERIFY(pty.waitForCommands(1, std::chrono::milliseconds(kWait)));
        QCOMPARE(pty.received(), QByteArray("3;6;D;\r"));
    }

    // Every refused or failed set message comes back on the board's error topic, with its
    // topic, its payload and the reason, and in the log; nothing reaches the board (a last
    // good command closes the run). A retained set message is refused even when it comes
    // live: the broker would hand it over again at every connection.
    void refusedSetMessagesReachTheErrorTopic_data() {
        QTest::addColumn<QString>("target");  // the board
        QTest::addColumn<QString>("relay");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("retained");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no relay 8") << "b"
                                    << "8" << QByteArray("ON") << false << "o relé 8 não existe";
        QTest::newRow("no relay 0") << "b"
                                    << "0" << QByteArray("OFF") << false << "o relé 0 não existe";
        QTest::newRow("relay not a number")
            << "b"
            << "x" << QByteArray("ON") << false << "o relé x não existe";
        QTest::newRow("bad payload") << "b"
                                     << "1" << QByteArray("on") << false << "não é ON, OFF";
        QTest::newRow("retained") << "b"
                                  << "2" << QByteArray("ON") << true << "retida";
        QTest::newRow("board not open")
            << "fora"
            << "1" << QByteArray("ON") << false << "o comando falhou: a placa fora não está aberta";
    }

    void refusedSetMessagesReachTheErrorTopic() {
        QFETCH(QString, target);
        QFETCH(QString, relay);
        QFETCH(QByteArray, payload);
        QFETCH(bool, retained);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        PtyBoard pty;
        answerAsABoard(pty);
        Relayd relayd(dir);
        Subscriber all(broker);
        QVERIFY(relayd.start(
            broker, board("b", pty.slavePath()) + board("fora", relay::testing::missingDevice())));
        QVERIFY(relayd.waitToConnect("teste-b") && relayd.waitToConnect("teste-fora"));
        QVERIFY(listening(broker, "b") && listening(broker, "fora"));

        const QString topic = QStringLiteral("relay-panel/%1/relay/%2/set").arg(target, relay);
        QVERIFY(publish(broker, topic, payload, retained ? Retain::Yes : Retain::No));
        const QJsonObject error =
            QJsonDocument::fromJson(all.next(QStringLiteral("relay-panel/%1/error").arg(target)))
                .object();
        QCOMPARE(error["topic"].toString(), topic);
        QCOMPARE(error["payload"].toString(), QString::fromUtf8(payload));
        QVERIFY2(error["error"].toString().contains(reason), qPrintable(error["error"].toString()));
        QVERIFY(relayd.waitToSay((topic + ": \"" + payload + "\" ignorado: ").toUtf8()));
        QVERIFY(relayd.said().contains(reason.toUtf8()));

        QVERIFY(publish(broker, kTopics + "/relay/6/set", "OFF"));
        QVERIFY(all.waitForLogLine(kTopics + "/log", "[<] R:3;6;D;"));
        QCOMPARE(pty.received(), QByteArray("3;6;D;\r"));
    }

    // A retained set message left on the broker is refused at every start of relayd: the
    // relay is not switched behind anyone's back, and the sender is told.
    void aRetainedSetSwitchesNothingAtStart() {
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        QVERIFY(publish(broker, kTopics + "/relay/3/set", "ON", Retain::Yes));
        PtyBoard pty;
        answerAsABoard(pty);
        Subscriber errors(broker, kTopics + "/error");
        for (int start = 0; start < 2; ++start) {
            Relayd relayd(dir);
            QVERIFY(relayd.start(broker, board("b", pty.slavePath())));
            const QJsonObject error =
                QJsonDocument::fromJson(errors.next(kTopics + "/error")).object();
            QCOMPARE(error["topic"].toString(), kTopics + "/relay/3/set");
            QVERIFY(relayd.waitToSay("relay-panel/b/relay/3/set: \"ON\" ignorado"));
        }
        QCOMPARE(pty.received(), QByteArray());
    }

    // Many boards connect in waves of 50: the boards past the first wave, the last one
    // included, announce themselves all the same. Their ports are missing, so each one's
    // announcement ends with "offline" on its availability (the will is not published while
    // the connection lasts).
    void everyWaveOfBoardsIsAnnounced() {
        constexpr int kBoards = 51;
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        Subscriber all(broker, QStringLiteral("relay-panel/+/availability"));
        QByteArray sections;
        QSet<QByteArray> announced;
        for (int index = 0; index < kBoards; ++index) {
            const QString name = QStringLiteral("w%1").arg(index);
            sections += board(name, relay::testing::missingDevice() + u'-' + name);
            announced << ("relay-panel/" + name + "/availability|offline").toUtf8();
        }
        Relayd relayd(dir);
        QVERIFY(relayd.start(broker, sections));
        QVERIFY(all.waitForEach(announced));
    }

    // Every entity that Home Assistant discovers for a board commands it: the relay's
    // timing set by its number goes with that relay's next plain ON, both "all" commands,
    // "Estado" and the power-up state reach the board as their lines, in order; the power-up
    // state configured and the timing are retained, and the attributes tell the last reading.
    // A relay's name stands in its switch's name, and the device opens relayd's page.
    void aWholeDeviceCommandsTheBoard() {
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        PtyBoard pty;
        answerAsABoardWith(pty, {.on = {4}, .takesPowerUp = true});
        Relayd relayd(dir);
        Subscriber all(broker);
        const QString name = QStringLiteral("Bomba d'água \"1\"");
        QVERIFY(relayd.start(broker, RelaydProcess::boardSection(
                                         "b", pty.slavePath(),
                                         "read_back = false\nrelay3 = Bomba d'água \\\"1\\\"\n")));
        QVERIFY(all.waitFor(kTopics + "/availability", "online"));

        Subscriber discovery(broker, QStringLiteral("homeassistant/#"));
        const auto config = [&](const QString& platform, const QString& object) {
            return QJsonDocument::fromJson(
                       discovery.retainedPayload(
                           QStringLiteral("homeassistant/%1/relay-panel/b_%2/config")
                               .arg(platform, object)))
                .object();
        };
        QCOMPARE(config("switch", "3")["name"].toString(), name);
        QCOMPARE(config("switch", "1")["name"].toString(), QStringLiteral("Relé 1"));
        QCOMPARE(config("switch", "1")["device"].toObject()["configuration_url"].toString(),
                 relayd.url(QStringLiteral("/")).toString());
        QCOMPARE(config("button", "read")["command_topic"].toString(), kTopics + "/read/set");
        QCOMPARE(config("binary_sensor", "port")["state_topic"].toString(),
                 kTopics + "/availability");

        QVERIFY(publish(broker, kTopics + "/relay/2/ms/set", "1500"));
        QVERIFY(all.waitFor(kTopics + "/relay/2/ms", "1500"));
        const QList<QPair<QString, QByteArray>> sent = {
            {"relay/2/set", "ON"},
            {"relay/2/ms/set", "-5"},  // refused: no timing
            {"relay/all/set", "ON"},
            {"relay/all/set", "OFF"},
            {"read/set", "READ"},
            {"read/set", "PRESS"},  // refused: not READ
            {"power_up/set", "Todos Ligados"},
            {"relay/6/set", "OFF"},
        };
        for (const auto& [topic, payload] : sent) {
            QVERIFY(publish(broker, kTopics + u'/' + topic, payload));
        }
        QVERIFY(all.waitForLogLine(kTopics + "/log", "[<] R:3;6;D;"));
        QCOMPARE(pty.received(), QByteArray("3;2;L;1500;\r3;0;L;\r3;0;D;\r"
                                            "2;1;\r2;2;\r2;3;\r2;4;\r2;5;\r2;6;\r2;7;\r"
                                            "1;1;2;\r3;6;D;\r"));

        Subscriber later(broker);
        QCOMPARE(later.retainedPayload(kTopics + "/power_up/state"), QByteArray("Todos Ligados"));
        QCOMPARE(later.retainedPayload(kTopics + "/relay/2/ms"), QByteArray("1500"));
        QCOMPARE(later.retainedPayload(kTopics + "/relay/4/state"), QByteArray("ON"));
        const QJsonObject attributes =
            QJsonDocument::fromJson(later.retainedPayload(kTopics + "/attributes")).object();
        QCOMPARE(attributes["port"].toString(), pty.slavePath());
        QVERIFY(attributes["readAt"].toString().endsWith(u'Z'));
        QVERIFY2(attributes["tookMs"].toDouble() > 0,
                 attributes["tookMs"].toVariant().toString().toUtf8());
        QVERIFY(attributes["lastFailure"].isNull());
        QVERIFY(relayd.waitToSay("relay/2/ms/set: \"-5\" ignorado: o tempo "));
        QVERIFY(relayd.waitToSay("read/set: \"PRESS\" ignorado"));
    }

    // The power-up state retained is the last one the board took ("OK"), whoever sent it: the
    // window's seat or a script over HTTP as much as the select. One the board did not take
    // is not retained, and one set again is not published again.
    void thePowerUpStateIsTheLastTheBoardAnsweredFromAnySeat() {
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        PtyBoard pty;
        answerAsABoardWith(pty, {.takesPowerUp = true});
        Relayd relayd(dir);
        Subscriber all(broker);
        QVERIFY(relayd.start(broker, board("b", pty.slavePath())));
        QVERIFY(all.waitFor(kTopics + "/availability", "online"));

        QCOMPARE(relayd.setPowerUp("on", "janela"), 200);
        QVERIFY(all.waitFor(kTopics + "/power_up/state", "Todos Ligados"));
        QVERIFY(publish(broker, kTopics + "/power_up/set", "Todos Desligados"));
        QVERIFY(all.waitFor(kTopics + "/power_up/state", "Todos Desligados"));
        QCOMPARE(relayd.setPowerUp("off"), 200);
        pty.answerWith([](const QByteArray&) { return Answer{}; });  // silence
        relayd.setPowerUp("last", "relayctl");
        QVERIFY(pty.waitForCommands(4, std::chrono::milliseconds(kWait)));
        QCOMPARE(pty.received(), QByteArray("1;1;2;\r1;1;3;\r1;1;3;\r1;1;1;\r"));

        // What relayd publishes after it comes after all of the above.
        QVERIFY(publish(broker, kTopics + "/relay/2/ms/set", "5"));
        QVERIFY(all.waitFor(kTopics + "/relay/2/ms", "5"));
        QCOMPARE(all.payloads(kTopics + "/power_up/state"),
                 QByteArrayList({"Todos Ligados", "Todos Desligados"}));
        Subscriber later(broker);
        QCOMPARE(later.retainedPayload(kTopics + "/power_up/state"),
                 QByteArray("Todos Desligados"));
    }

    // A board that answers a power-up with anything but "OK" did not take it: nothing is
    // retained for it. Before, any reply counted.
    void aPowerUpTheBoardDidNotTakeIsNotRetained() {
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        PtyBoard pty;
        answerAsABoardWith(pty, {.reply = "ERRO\r"});
        Relayd relayd(dir);
        Subscriber all(broker);
        QVERIFY(relayd.start(broker, board("b", pty.slavePath())));
        QVERIFY(all.waitFor(kTopics + "/availability", "online"));

        QCOMPARE(relayd.setPowerUp("on", "janela"), 200);
        QVERIFY(publish(broker, kTopics + "/relay/2/ms/set", "5"));
        QVERIFY(all.waitFor(kTopics + "/relay/2/ms", "5"));
        QCOMPARE(all.payloads(kTopics + "/power_up/state"), QByteArrayList());
    }

    // A reload that takes a board out of the file empties every topic retained for it, so
    // that Home Assistant forgets its entities and no state outlives it; a relay renamed in
    // the same reload is discovered again under its new name, with its ids as they were.
    void aBoardTakenOutOfTheFileLeavesNothingRetained() {
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        PtyBoard kept;
        PtyBoard gone;
        answerAsABoard(kept);
        answerAsABoardWith(gone, {.takesPowerUp = true});
        Relayd relayd(dir);
        QVERIFY(relayd.start(broker, board("b", kept.slavePath()) + board("c", gone.slavePath())));
        QVERIFY(relayd.waitToConnect("teste-b") && relayd.waitToConnect("teste-c"));
        QVERIFY(listening(broker, "b") && listening(broker, "c"));
        QCOMPARE(relayd.readState(QStringLiteral("c"), 1), 200);
        QVERIFY(publish(broker, QStringLiteral("relay-panel/c/power_up/set"), "Todos Ligados"));

        Subscriber all(broker);
        QVERIFY(all.waitFor(QStringLiteral("relay-panel/c/power_up/state"), "Todos Ligados"));
        QVERIFY(relayd.writeConfig(
            broker, RelaydProcess::boardSection("b", kept.slavePath(),
                                                "read_back = false\nrelay2 = Portão\n")));
        relayd.signal(SIGHUP);

        QSet<QByteArray> emptied;
        const QString c = QStringLiteral("relay-panel/c");
        QStringList objects = {"button/relay-panel/c_all_on", "button/relay-panel/c_all_off",
                               "button/relay-panel/c_read", "select/relay-panel/c_power_up",
                               "binary_sensor/relay-panel/c_port"};
        for (int relay = 1; relay <= 7; ++relay) {
            objects << QStringLiteral("switch/relay-panel/c_%1").arg(relay)
                    << QStringLiteral("number/relay-panel/c_%1_ms").arg(relay);
            emptied << (c + QStringLiteral("/relay/%1/state|").arg(relay)).toUtf8()
                    << (c + QStringLiteral("/relay/%1/ms|").arg(relay)).toUtf8();
        }
        for (const QString& object : objects) {
            emptied << ("homeassistant/" + object + "/config|").toUtf8();
        }
        emptied << (c + "/power_up/state|").toUtf8() << (c + "/attributes|").toUtf8()
                << (c + "/availability|").toUtf8();
        QVERIFY(all.waitForEach(emptied));

        Subscriber later(broker, QStringLiteral("homeassistant/#"));
        const QJsonObject renamed =
            QJsonDocument::fromJson(later.retainedPayload(QStringLiteral(
                                        "homeassistant/switch/relay-panel/b_2/config")))
                .object();
        QCOMPARE(renamed["name"].toString(), QStringLiteral("Portão"));
        QCOMPARE(renamed["unique_id"].toString(), QStringLiteral("relay-panel_b_2"));
        QVERIFY(relayd.waitToSay("configuração lida de novo: 1 placa"));
        QVERIFY(!relayd.said().contains("teste-b: sem conexão"));
    }

    // Two relayd whose topic prefixes differ, each with a board "bancada": each keeps its
    // own discovery topics and ids, pointing at its own topics.
    void twoPrefixesKeepTheirOwnDiscovery() {
        TwoRelayd fixture;
        auto& [dir, otherDir, broker, first, second, casa, lab] = fixture;
        QVERIFY(broker.start());
        QVERIFY(casa.start(broker, board("bancada", first.slavePath()),
                           "client_id = casa\ntopic_prefix = casa\n"));
        QVERIFY(lab.start(broker, board("bancada", second.slavePath()),
                          "client_id = lab\ntopic_prefix = lab.2\n"));
        QVERIFY(casa.waitToConnect("casa-bancada") && lab.waitToConnect("lab-bancada"));
        // Their discovery is retained once each availability is.
        QVERIFY(listening(broker, "bancada", "casa") && listening(broker, "bancada", "lab.2"));

        Subscriber discovery(broker, QStringLiteral("homeassistant/#"));
        const QList<QPair<QString, QString>> nodes = {{"casa", "casa"}, {"lab_2", "lab.2"}};
        QStringList ids;
        for (const auto& [node, prefix] : nodes) {
            const QJsonObject config =
                QJsonDocument::fromJson(
                    discovery.retainedPayload(
                        QStringLiteral("homeassistant/switch/%1/bancada_5/config").arg(node)))
                    .object();
            QCOMPARE(config["command_topic"].toString(), prefix + "/bancada/relay/5/set");
            QCOMPARE(config["unique_id"].toString(), node + "_bancada_5");
            ids << config["unique_id"].toString()
                << config["device"].toObject()["identifiers"].toArray().first().toString();
        }
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    }

    // Two files without a client_id connect with ids of their own, and neither takes the
    // other's connection (its loss would be logged before its board heard a command).
    void defaultClientIdsOfTwoFilesDiffer() {
        TwoRelayd fixture;
        auto& [dir, otherDir, broker, first, second, one, two] = fixture;
        QVERIFY(broker.start());
        QVERIFY(one.start(broker, board("b", first.slavePath()), {}));
        QVERIFY(one.waitToSay(": conectado"));
        QVERIFY(two.start(broker, board("b", second.slavePath()), "topic_prefix = outro\n"));
        QVERIFY(two.waitToSay(": conectado"));
        Subscriber all(broker);
        QVERIFY(publish(broker, kTopics + "/relay/1/set", "OFF"));
        QVERIFY(publish(broker, QStringLiteral("outro/b/relay/2/set"), "OFF"));
        QVERIFY(first.waitForCommands(1, std::chrono::milliseconds(kWait)));
        QVERIFY(second.waitForCommands(1, std::chrono::milliseconds(kWait)));

        const QByteArray one_id = one.connectedIds().value(0);
        const QByteArray two_id = two.connectedIds().value(0);
        const QByteArray host = QHostInfo::localHostName().toUtf8();
        QVERIFY2(one_id.startsWith("relayd-" + host + '-'), one_id.constData());
        QVERIFY2(two_id.startsWith("relayd-" + host + '-'), two_id.constData());
        QVERIFY(one_id != two_id);
        QVERIFY2(!one.said().contains("sem conexão"), one.said().constData());
        QVERIFY2(!two.said().contains("sem conexão"), two.said().constData());
    }

    // Two relayd given one client_id take the connection from each other: the log names it.
    void aSharedClientIdIsNamed() {
        TwoRelayd fixture;
        auto& [dir, otherDir, broker, first, second, one, two] = fixture;
        QVERIFY(broker.start());
        QVERIFY(one.start(broker, board("b", first.slavePath())));
        QVERIFY(one.waitToConnect("teste-b"));
        QVERIFY(two.start(broker, board("b", second.slavePath())));
        QVERIFY(one.waitToSay("outro cliente pode estar usando o mesmo client_id"));
    }

    // With TLS and no broker listening, relayd waits between attempts as without TLS (it
    // does not spin on the refused socket), says why each failed, and once the broker is
    // back the attempt that follows connects.
    void aRefusedTlsConnectionBacksOff() {
        if (installedProgram(QStringLiteral("openssl")).isEmpty()) {
            QSKIP("openssl não está instalado");
        }
        QTemporaryDir dir;
        QVERIFY(makeCertificate(dir));
        const QByteArray pem = dir.filePath(QStringLiteral("broker.pem")).toUtf8();
        const QByteArray key = dir.filePath(QStringLiteral("broker.key")).toUtf8();
        Broker broker(dir, freePort(), "certfile " + pem + "\nkeyfile " + key + '\n');
        PtyBoard pty;
        answerAsABoard(pty);
        Relayd relayd(dir);
        QVERIFY(relayd.start(broker, board("b", pty.slavePath()),
                             "client_id = teste\nca_file = " + pem + '\n'));
        const QByteArray failure =
            "sem conexão com 127.0.0.1:" + QByteArray::number(broker.port()) + "; nova tentativa";
        QVERIFY(relayd.waitToSay(failure));

        QElapsedTimer wall;
        wall.start();
        const qint64 ticksBefore = cpuTicks(relayd.pid());
        QTest::qWait(3000);
        const qint64 ticks = cpuTicks(relayd.pid()) - ticksBefore;
        const qint64 ticksPerSecond = sysconf(_SC_CLK_TCK);
        // A fifth of a core at most; a spin takes a whole one.
        QVERIFY2(ticks * 1000 * 5 < wall.elapsed() * ticksPerSecond,
                 qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(wall.elapsed())));
        const qsizetype failuresWhileAway = relayd.said().count(failure);
        // Attempts at 0, 1, 3 (and 7) s after the first: the waits double.
        QVERIFY2(failuresWhileAway <= 4, relayd.said().constData());

        QVERIFY(broker.start());
        const qsizetype failuresBeforeBack = relayd.said().count(failure);
        QVERIFY(relayd.waitToConnect("teste-b"));
        // The attempt under way as the broker came may have failed; the next one connected.
        QVERIFY2(relayd.said().count(failure) <= failuresBeforeBack + 1, relayd.said().constData());
    }

    // The log topic gathers lines into messages: every line the board's log holds comes once,
    // in the order logged, whether a message holds one line or several. Exchanges that follow
    // each other closely (seven reads) and a board that floods at once (12 lines of 255
    // unprintable bytes, 1,024 characters readable each) both: no message passes 4,096 bytes, the
    // bound relayd(8) gives.
    void theLogTopicCarriesEveryLineOnceInOrder() {
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        PtyBoard pty;
        answerAsABoard(pty, {2, 5});
        Relayd relayd(dir);
        QVERIFY(relayd.start(broker, board("b", pty.slavePath())));
        Subscriber all(broker);
        QVERIFY(all.waitFor(kTopics + "/availability", "online"));
        for (int relay = 1; relay <= 7; ++relay) {
            QCOMPARE(relayd.readState(QStringLiteral("b"), relay), 200);
        }
        QByteArray flood;
        for (char byte = 1; byte <= 12; ++byte) {
            flood += QByteArray(255, byte);
        }
        pty.send(flood);
        const QByteArray lastFlooded = "[<] " + QByteArray("\\x0C").repeated(255);
        QVERIFY(all.waitForLogLine(kTopics + "/log", lastFlooded));

        const QByteArrayList logged = relayd.trafficLines(QStringLiteral("b"));
        QCOMPARE(logged.size(), 7 * 2 + 12);
        QCOMPARE(logged.first(), QByteArray("[>] 2;1;\\r"));
        QCOMPARE(all.logLines(kTopics + "/log"), logged);
        const QByteArrayList payloads = all.payloads(kTopics + "/log");
        QVERIFY2(payloads.size() < logged.size(), "no two lines were gathered");
        for (const QByteArray& payload : payloads) {
            QVERIFY2(payload.size() <= 4096, QByteArray::number(payload.size()).constData());
        }
    }

    // A payload over the connection's packet bound is never handed to relayd: 200 MB
    // published on a set topic leave relayd's memory small, and relayd goes on taking
    // commands on the same connection (the good command after it closes the run).
    void aHugePayloadIsNeverRead() {
        QTemporaryDir dir;
        Broker broker(dir, freePort());
        QVERIFY(broker.start());
        PtyBoard pty;
        answerAsABoard(pty);
        Relayd relayd(dir);
        QVERIFY(relayd.start(broker, board("b", pty.slavePath())));
        QVERIFY(relayd.waitToConnect("teste-b"));
        Subscriber log(broker, kTopics + "/log");
        const qint64 peakBefore = statusKb(relayd.pid(), "VmHWM");
        QVERIFY(peakBefore > 0);

        constexpr qsizetype kHuge = qsizetype(200) << 20;
        QVERIFY(publishHuge(broker, kTopics + "/relay/1/set", kHuge));
        QVERIFY(publish(broker, kTopics + "/relay/6/set", "OFF"));
        QVERIFY(log.waitForLogLine(kTopics + "/log", "[<] R:3;6;D;"));
        QCOMPARE(pty.received(), QByteArray("3;6;D;\r"));
        const qint64 peak = statusKb(relayd.pid(), "VmHWM");
        QVERIFY2(peak < peakBefore + 32 * 1024,
                 qPrintable(QStringLiteral("%1 kB, %2 kB before").arg(peak).arg(peakBefore)));
        QCOMPARE(relayd.said().count(": conectado"), 1);
    }
};

QTEST_GUILESS_MAIN(RelaydMqttTest)
#include "relayd_mqtt_test.moc"
