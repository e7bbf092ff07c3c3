// relayctl end to end: the program itself, run as a script runs it, against the simulated
// board relay-board-sim on a pseudo-terminal. What the board heard is read from the
// simulator's --heard record, byte for byte.

#include <signal.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "support/sim_process.h"

using relay::testing::SimProcess;

namespace {

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
    int runs = 1;  // how many times relayctl was run for it (relayctlAnswered)
};

QString relayctlPath() {
    return qEnvironmentVariable("RELAYCTL");
}

// Starts relayctl; the caller waits for it.
void start(QProcess& process, const QStringList& arguments) {
    process.start(relayctlPath(), arguments);
    QVERIFY2(process.waitForStarted(5000), qPrintable(process.errorString()));
}

Run finish(QProcess& process) {
    Run run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

Run relayctl(const QStringList& arguments) {
    QProcess process;
    start(process, arguments);
    return finish(process);
}

// relayctl against the simulated board, for a run whose every command the board answers. A
// board starved of the processor for more than 100 ms (a loaded machine, the tests at a low
// priority) answers after the silence that ends a reply, and relayctl then rightly reports
// a command without an answer (status 1): that run is made again, up to three in all. A
// board that never answers still fails every run. The board hears each run's commands.
Run relayctlAnswered(const QStringList& arguments) {
    constexpr int kMostRuns = 3;
    Run run = relayctl(arguments);
    while (run.status == 1 && run.runs < kMostRuns) {
        const int runs = run.runs + 1;
        run = relayctl(arguments);
        run.runs = runs;
    }
    return run;
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits until the board has heard at least `bytes`; the heard record grows as it reads.
bool boardHears(const QString& heardPath, const QByteArray& bytes) {
    const QDeadlineTimer deadline(10000);
    while (!contentsOf(heardPath).startsWith(bytes)) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// A board of its own for each test, recording what it hears.
class Board {
public:
    explicit Board(const QStringList& options = {})
        : sim_(QStringList(options) << QStringLiteral("--heard") << heardPath()) {}

    QString path() const { return sim_.slavePath(); }
    QString heardPath() const { return folder_.filePath(QStringLiteral("heard")); }
    QByteArray heard() const { return contentsOf(heardPath()); }
    SimProcess& sim() { return sim_; }

private:
    QTemporaryDir folder_;
    SimProcess sim_;
};

}  // namespace

class RelayctlTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void actionsReachTheBoardInOrderAndComeBackAsJson();
    void tableShowsSentReceivedAndStates();
    void exitStatuses_data();
    void exitStatuses();
    void badArgumentsSendNothing_data();
    void badArgumentsSendNothing();
    void interruptEndsTheWaitAndSendsNothingMore();
    void portLostDuringAWait();
    void comNumbersFollowThePanelsMapping();
};

void RelayctlTest::initTestCase() {
    QVERIFY2(QFileInfo(relayctlPath()).isExecutable(), "RELAYCTL names no program");
}

void RelayctlTest::actionsReachTheBoardInOrderAndComeBackAsJson() {
    Board board;
    QVERIFY(!board.path().isEmpty());
    const Run run = relayctlAnswered({"--port", board.path(), "--json", "--trace", "on", "1",
                                      "--ms", "500", "off", "3", "state", "1", "3", "power-up",
                                      "off", "on", "all", "send", "9;9;"});
    QCOMPARE(run.status, 0);
    const QByteArrayList sent = {"3;1;L;500;\r", "3;3;D;\r", "2;1;\r", "2;3;\r",
                                 "1;1;3;\r",     "3;0;L;\r", "9;9;\r"};
    const QByteArray heard = sent.join().repeated(run.runs);
    QVERIFY(boardHears(board.heardPath(), heard));
    QCOMPARE(board.heard(), heard);

    QJsonParseError error{};
    const QJsonObject document = QJsonDocument::fromJson(run.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document["port"].toString(), board.path());
    QCOMPARE(document["answered"].toBool(), true);
    const QJsonArray actions = document["actions"].toArray();
    QCOMPARE(actions.size(), 6);
    QCOMPARE(actions[0].toObject()["action"].toString(), QStringLiteral("on 1 --ms 500"));

    QByteArrayList commands;
    double previousSent = 0;
    for (const QJsonValue& action : actions) {
        for (const QJsonValue& value : action.toObject()["exchanges"].toArray()) {
            const QJsonObject exchange = value.toObject();
            commands << QByteArray::fromHex(exchange["command"]["hex"].toString().toLatin1());
            QVERIFY(exchange["answered"].toBool());
            // A reply ends no sooner than 100 ms of silence after its last byte.
            QVERIFY(exchange["framedAfterMs"].toDouble() >= 100.0);
            QVERIFY(exchange["sentMs"].toDouble() >= previousSent + 100.0);
            previousSent = exchange["sentMs"].toDouble();
        }
    }
    QCOMPARE(commands, sent);

    const QJsonObject state = actions[2].toObject();
    const QJsonArray states = state["states"].toArray();
    QCOMPARE(states.size(), 2);
    QCOMPARE(states[0].toObject()["relay"].toInt(), 1);
    QCOMPARE(states[0].toObject()["on"].toBool(), true);
    QCOMPARE(states[1].toObject()["relay"].toInt(), 3);
    QCOMPARE(states[1].toObject()["on"].toBool(), false);
    const QJsonObject firstReply = state["exchanges"][0]["reply"].toObject();
    QCOMPARE(firstReply["text"].toString(), QStringLiteral("1;1;\\r"));
    QCOMPARE(firstReply["hex"].toString(), QStringLiteral("313b313b0d"));

    // --trace: every log line as it went, in order, with a monotonic time.
    const QByteArrayList trace = run.err.trimmed().split('\n');
    QCOMPARE(trace.size(), 2 * sent.size());
    double previousTime = 0;
    for (qsizetype i = 0; i < trace.size(); ++i) {
        const QByteArrayList fields = trace[i].split(' ');
        QVERIFY(fields[0].toDouble() >= previousTime);
        previousTime = fields[0].toDouble();
        QCOMPARE(fields[1], i % 2 == 0 ? QByteArray("[>]") : QByteArray("[<]"));
    }
    QCOMPARE(trace[0].mid(trace[0].indexOf(' ') + 1), QByteArray("[>] 3;1;L;500;\\r"));
}

void RelayctlTest::tableShowsSentReceivedAndStates() {
    Board board;
    const Run run = relayctlAnswered({"--port", board.path(), "on", "2", "state"});
    QCOMPARE(run.status, 0);
    const QString table = QString::fromUtf8(run.out);
    const QStringList lines = table.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 1 + 1 + 7);
    QVERIFY(lines[1].contains(QStringLiteral("3;2;L;0;\\r")) && lines[1].contains("OK\\r"));
    QVERIFY2(lines[3].contains(QStringLiteral("2;2;\\r")) &&
                 lines[3].contains(QStringLiteral("Relé 2: Ligado")),
             qPrintable(table));
    QVERIFY2(lines[2].contains(QStringLiteral("Relé 1: Desligado")), qPrintable(table));
    QCOMPARE(table.count(QStringLiteral("Desligado")), 6);
}

void RelayctlTest::exitStatuses_data() {
    QTest::addColumn<QStringList>("boardOptions");
    QTest::addColumn<QStringList>("arguments");  // after --port <board>
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");  // on stderr (or on stdout for --help)
    QTest::newRow("every command answered")
        << QStringList() << QStringList{"state", "4"} << 0 << "";
    QTest::newRow("help") << QStringList() << QStringList{"--help"} << 0 << "Uso: relayctl";
    QTest::newRow("a silent board")
        << QStringList{"--silent"} << QStringList{"on", "1", "state", "1"} << 1 << "";
    QTest::newRow("usage error") << QStringList() << QStringList{"on", "8"} << 2
                                 << "relayctl --help";
    QTest::newRow("port cannot be opened")
        << QStringList() << QStringList{"--port", "/dev/no-such-relay-board", "state"} << 3
        << "Não foi possível abrir a porta /dev/no-such-relay-board: o dispositivo não existe";
}

void RelayctlTest::exitStatuses() {
    QFETCH(QStringList, boardOptions);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, said);
    Board board(boardOptions);
    const QStringList port =
        arguments.contains("--port") ? QStringList() : QStringList{"--port", board.path()};
    const Run run = status == 0 ? relayctlAnswered(port + arguments) : relayctl(port + arguments);
    QCOMPARE(run.status, status);
    QVERIFY2(QString::fromUtf8(run.err + run.out).contains(said), run.err.constData());
    if (status == 1) {
        QVERIFY(run.out.contains(QStringLiteral("(sem resposta)").toUtf8()));
    }
}

void RelayctlTest::badArgumentsSendNothing_data() {
    QTest::addColumn<QStringList>("arguments");  // after --port <board>, unless they name one
    QTest::addColumn<QString>("named");
    QTest::newRow("relay 0") << QStringList{"on", "0"} << "\"on 0\"";
    QTest::newRow("relay 8 (the panel's code for all)") << QStringList{"off", "8"} << "\"off 8\"";
    QTest::newRow("state of relay 9") << QStringList{"state", "1", "9"} << "\"state 9\"";
    QTest::newRow("relay not a number") << QStringList{"on", "x"} << "\"on x\"";
    QTest::newRow("a bad action after good ones")
        << QStringList{"on", "1", "state", "frobnicate"} << "\"frobnicate\"";
    QTest::newRow("timing with a tab") << QStringList{"on", "1", "--ms", "5\t0"} << "--ms";
    QTest::newRow("timing with a CR") << QStringList{"on", "1", "--ms", "5\r0"} << "código 13";
    QTest::newRow("timing for all relays") << QStringList{"on", "all", "--ms", "5"} << "--ms";
    QTest::newRow("rate abc") << QStringList{"state", "--rate", "abc"} << "--rate";
    QTest::newRow("framing 9N1") << QStringList{"--framing=9N1", "state"} << "\"9N1\"";
    QTest::newRow("power-up mode") << QStringList{"power-up", "maybe"} << "\"power-up maybe\"";
    QTest::newRow("service line with a CR") << QStringList{"send", "1;1;\r2;1;"} << "\"send\"";
    QTest::newRow("port and com") << QStringList{"--com", "7", "state"} << "--com";
    QTest::newRow("an empty port") << QStringList{"--port= ", "state"} << "--port: falta o caminho";
    QTest::newRow("a reply wait on a local port")
        << QStringList{"--wait", "500", "state"} << "--wait: vale só para uma porta de rede";
    QTest::newRow("a reply wait that is no number")
        << QStringList{"state", "--wait=1s", "--port", "tcp://127.0.0.1:9"} << "\"1s\"";
    QTest::newRow("a network address without its port")
        << QStringList{"--port", "rfc2217://127.0.0.1", "state"} << "falta SERVIDOR:PORTA";
    QTest::newRow("unknown option") << QStringList{"state", "--verbose"} << "--verbose";
    QTest::newRow("no action") << QStringList{"--json"} << "nenhuma ação";
}

void RelayctlTest::badArgumentsSendNothing() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    Board board;
    const bool portGiven = !arguments.filter(QRegularExpression("^--port")).isEmpty();
    const QStringList port = portGiven ? QStringList() : QStringList{"--port", board.path()};
    const Run run = relayctl(port + arguments);
    QCOMPARE(run.status, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(named), run.err.constData());
    QVERIFY(run.out.isEmpty());
    // What was checked is that relayctl did not even open the port: a state query sent
    // now is the first thing the board hears.
    const Run query = relayctlAnswered({"--port", board.path(), "state", "1"});
    QCOMPARE(query.status, 0);
    const QByteArray heard = QByteArray("2;1;\r").repeated(query.runs);
    QVERIFY(boardHears(board.heardPath(), heard));
    QCOMPARE(board.heard(), heard);
}

// A board that chatters every 50 ms never falls silent for 100 ms, so the first reply's
// wait lasts until 255 bytes are in (over 6 s): the interrupt comes during it.
void RelayctlTest::interruptEndsTheWaitAndSendsNothingMore() {
    Board board({"--chatter", "50"});
    QProcess process;
    start(process, {"--port", board.path(), "on", "1", "off", "1", "state"});
    QVERIFY(boardHears(board.heardPath(), "3;1;L;0;\r"));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    const Run run = finish(process);
    QCOMPARE(run.status, 130);
    QVERIFY2(run.out.contains("(interrompido)"), run.out.constData());
    QCOMPARE(run.out.count('\n'), 2);  // the heading and the one command
    QTest::qWait(300);                 // time for a command sent at the end to reach the record
    QCOMPARE(board.heard(), QByteArray("3;1;L;0;\r"));
}

void RelayctlTest::portLostDuringAWait() {
    Board board({"--chatter", "50"});
    QProcess process;
    start(process, {"--port", board.path(), "--json", "on", "1", "state"});
    QVERIFY(boardHears(board.heardPath(), "3;1;L;0;\r"));
    board.sim().process().kill();
    const Run run = finish(process);
    QCOMPARE(run.status, 3);
    QVERIFY2(QString::fromUtf8(run.err).contains(
                 QStringLiteral("A porta %1 foi fechada").arg(board.path())),
             run.err.constData());
    const QJsonObject document = QJsonDocument::fromJson(run.out).object();
    QVERIFY(document["error"].toString().contains(QStringLiteral("foi fechada")));
    QCOMPARE(document["actions"].toArray().size(), 1);
}

void RelayctlTest::comNumbersFollowThePanelsMapping() {
    Board board;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RELAY_PANEL_COM7"), board.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    start(process, {"--list-ports", "--json"});
    const Run listing = finish(process);
    QCOMPARE(listing.status, 0);
    bool found = false;
    for (const QJsonValue& value : QJsonDocument::fromJson(listing.out)["ports"].toArray()) {
        const QJsonObject port = value.toObject();
        if (port["com"].toInt() == 7) {
            found = port["device"].toString() == board.path() && port["fromEnvironment"].toBool() &&
                    port["present"].toBool();
        }
    }
    QVERIFY2(found, listing.out.constData());

    // Without --port or --com, relayctl opens the panel's initial choice, "Com 7".
    start(process, {"state", "5"});
    QCOMPARE(finish(process).status, 0);
    start(process, {"--com", "7", "off", "5"});
    QCOMPARE(finish(process).status, 0);
    QVERIFY(boardHears(board.heardPath(), "2;5;\r3;5;D;\r"));
}

QTEST_GUILESS_MAIN(RelayctlTest)
#include "relayctl_test.moc"
