// relayctl end to end: the program itself, run as a script runs it, against the simulated
// board relay-board-sim on a pseudo-terminal (what the board heard is read from the
// simulator's --heard record, byte for byte), or against a board played by the test on a
// pseudo-terminal where a reply must be one no real board gives, or where the board itself
// acts (interrupts relayctl, hangs up) at a moment the test sets.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <future>

#include "platform/qt_translations.h"
#include "platform/system_seams.h"
#include "support/hostile_server.h"
#include "support/missing_device.h"
#include "support/program_run.h"
#include "support/ser2net_server.h"
#include "support/sim_process.h"
#include "tools/pty/pty_board.h"

using namespace std::chrono_literals;
using relay::pty::Answer;
using relay::pty::PtyBoard;
using relay::testing::SimProcess;

namespace {

// Each step of relayctl gets this long: its longest call here is well under a second.
constexpr int kRunLimitMs = 30000;

using Run = relay::testing::ProgramRun;

QString relayctlPath() {
    return qEnvironmentVariable("RELAYCTL");
}

// Starts relayctl; the caller waits for it.
void start(QProcess& process, const QStringList& arguments) {
    QVERIFY(relay::testing::startProgram(process, relayctlPath(), arguments));
}

Run finish(QProcess& process) {
    return {relay::testing::finishProgram(process, kRunLimitMs)};
}

Run relayctl(const QStringList& arguments) {
    return {relay::testing::runProgram(relayctlPath(), arguments, kRunLimitMs)};
}

QJsonObject documentOf(const Run& run) {
    QJsonParseError error{};
    const QJsonObject document = QJsonDocument::fromJson(run.out, &error).object();
    if (error.error != QJsonParseError::NoError) {
        qWarning("not a JSON document: %s", run.out.constData());
    }
    return document;
}

// A board played by the test that answers every command with the same bytes.
void answerAlways(PtyBoard& board, const QByteArray& reply) {
    board.answerWith([reply](const QByteArray&) { return Answer{{0ms, reply}}; });
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits until the file's contents satisfy `wanted`, or 10 s: looked at again each time the
// file changes (and each half second, should a change go unannounced).
bool fileComesTo(const QString& path, const std::function<bool(const QByteArray&)>& wanted) {
    QFileSystemWatcher watcher({path});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::fileChanged);
    const QDeadlineTimer deadline(10000);
    while (!wanted(contentsOf(path))) {
        if (deadline.hasExpired()) {
            return false;
        }
        changed.wait(int(std::min<qint64>(500, deadline.remainingTime())));
    }
    return true;
}

// Waits until the board has heard at least `bytes`; the heard record grows as it reads.
bool boardHears(const QString& heardPath, const QByteArray& bytes) {
    return fileComesTo(heardPath,
                       [&bytes](const QByteArray& heard) { return heard.startsWith(bytes); });
}

// A board of its own for each test, recording what it hears. It answers each command at once
// (its reply delay is 0 ms), well inside the 100 ms of silence that relayctl waits for
// before it gives a command up: every run on it has each command answered, once.
class Board {
public:
    explicit Board(const QStringList& options = {})
        : sim_(QStringList(options) << QStringLiteral("--reply-delay") << QStringLiteral("0")
                                    << QStringLiteral("--heard") << heardPath()) {}

    QString path() const { return sim_.slavePath(); }
    QString heardPath() const { return folder_.filePath(QStringLiteral("heard")); }
    QByteArray heard() const { return contentsOf(heardPath()); }
    // What the board heard before a marker line the test writes on the line itself: the
    // board hears in order, so once it has heard the marker it has heard everything sent
    // before it. No exchange of the test's own, and so no reply's silence, is waited for.
    QByteArray heardBeforeAMarker() const {
        const QByteArray marker = "marker\r";
        const int line = ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_NOCTTY);
        const bool written = line >= 0 && ::write(line, marker.constData(),
                                                  size_t(marker.size())) == ssize_t(marker.size());
        if (line >= 0) {
            ::close(line);
        }
        const bool markerHeard =
            written && fileComesTo(heardPath(), [&marker](const QByteArray& heard) {
                return heard.endsWith(marker);
            });
        return markerHeard ? heard().chopped(marker.size()) : "no marker heard";
    }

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
    void helpNamesEveryExitStatus_data();
    void helpNamesEveryExitStatus();
    void badArgumentsSendNothing_data();
    void badArgumentsSendNothing();
    void helpOnlyWhereAnOptionMayStand_data();
    void helpOnlyWhereAnOptionMayStand();
    void interruptEndsTheWaitAndSendsNothingMore_data();
    void interruptEndsTheWaitAndSendsNothingMore();
    void interruptMidReplyKeepsWhatCame();
    void replyBeforeTheLossIsKept_data();
    void replyBeforeTheLossIsKept();
    void portLostDuringAWait();
    void comNumbersFollowThePanelsMapping();
    void stateRepliesThatAreNoReading_data();
    void stateRepliesThatAreNoReading();
    void answeredMatchesWhatHappened_data();
    void answeredMatchesWhatHappened();
    void lostOutputIsAFailure_data();
    void lostOutputIsAFailure();
    void systemWordsAreThePanels_data();
    void systemWordsAreThePanels();
    void argumentsThatAreNoUtf8AreRefused();
    void unaskedLinesAreInTheDocument_data();
    void unaskedLinesAreInTheDocument();

private:
    bool portugueseCatalogue_ = false;
};

void RelayctlTest::initTestCase() {
    QVERIFY2(QFileInfo(relayctlPath()).isExecutable(), "RELAYCTL names no program");
    // The panel's catalogue, so that the system's words expected here are the panel's.
    portugueseCatalogue_ = relay::platform::installQtTranslations(*QCoreApplication::instance());
}

void RelayctlTest::actionsReachTheBoardInOrderAndComeBackAsJson() {
    Board board;
    QVERIFY(!board.path().isEmpty());
    const Run run =
        relayctl({"--port", board.path(), "--json", "--trace", "on", "1", "--ms", "500", "off", "3",
                  "state", "1", "3", "power-up", "off", "on", "all", "send", "9;9;"});
    QCOMPARE(run.status, 0);
    const QByteArrayList sent = {"3;1;L;500;\r", "3;3;D;\r", "2;1;\r", "2;3;\r",
                                 "1;1;3;\r",     "3;0;L;\r", "9;9;\r"};
    const QByteArray heard = sent.join();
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
    const Run run = relayctl({"--port", board.path(), "on", "2", "state"});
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
        << QStringList() << QStringList{"--port", relay::testing::missingDevice(), "state"} << 3
        << QStringLiteral("Não foi possível abrir a porta %1: o dispositivo não existe")
               .arg(relay::testing::missingDevice());
}

void RelayctlTest::exitStatuses() {
    QFETCH(QStringList, boardOptions);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, said);
    Board board(boardOptions);
    const QStringList port =
        arguments.contains("--port") ? QStringList() : QStringList{"--port", board.path()};
    const Run run = relayctl(port + arguments);
    QCOMPARE(run.status, status);
    QVERIFY2(QString::fromUtf8(run.err + run.out).contains(said), run.err.constData());
    if (status == 1) {
        QVERIFY(run.out.contains(QStringLiteral("(sem resposta)").toUtf8()));
    }
}

// A script writer learns from --help what each status relayctl can end with means.
void RelayctlTest::helpNamesEveryExitStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("meaning");
    QTest::newRow("0") << 0 << "todos os comandos tiveram resposta";
    QTest::newRow("1") << 1 << "algum comando ficou sem resposta";
    QTest::newRow("2") << 2 << "erro nos argumentos";
    QTest::newRow("3") << 3 << "a porta não abriu";
    QTest::newRow("4") << 4 << "não pôde ser escrita";
    QTest::newRow("130") << 130 << "interrompido (Ctrl+C)";
    QTest::newRow("143") << 143 << "encerrado por SIGTERM";
}

void RelayctlTest::helpNamesEveryExitStatus() {
    QFETCH(int, status);
    QFETCH(QString, meaning);
    const Run run = relayctl({"--help"});
    QCOMPARE(run.status, 0);
    const QString exits = QString::fromUtf8(run.out).section(QStringLiteral("Saída: "), 1);
    const QString entry = QStringLiteral("%1 ").arg(status);
    QVERIFY2(exits.simplified().contains(entry), qPrintable(exits));
    QVERIFY2(exits.simplified().section(entry, 1).left(80).contains(meaning), qPrintable(exits));
}

void RelayctlTest::badArgumentsSendNothing_data() {
    QTest::addColumn<QStringList>("arguments");  // after --port <board>, unless they name one
    QTest::addColumn<QString>("named");
    QTest::newRow("relay 0") << QStringList{"on", "0"} << "\"on 0\"";
    QTest::newRow("relay 8 (the panel's code for all)") << QStringList{"off", "8"} << "\"off 8\"";
    QTest::newRow("state of relay 9") << QStringList{"state", "1", "9"} << "\"state 9\"";
    QTest::newRow("relay not a number") << QStringList{"on", "x"} << "\"on x\"";
    QTest::newRow("relay with a leading zero, which relayd names no relay")
        << QStringList{"state", "07"} << "\"state 07\"";
    QTest::newRow("a bad action after good ones")
        << QStringList{"on", "1", "state", "frobnicate"} << "\"frobnicate\"";
    QTest::newRow("timing with a tab") << QStringList{"on", "1", "--ms", "5\t0"} << "--ms";
    QTest::newRow("timing with a CR") << QStringList{"on", "1", "--ms", "5\r0"} << "código 13";
    QTest::newRow("timing for all relays") << QStringList{"on", "all", "--ms", "5"} << "--ms";
    QTest::newRow("rate abc, in relayctl's words")
        << QStringList{"state", "--rate", "abc"}
        << "--rate: \"abc\" não é uma taxa de dados: não é um número inteiro";
    QTest::newRow("rate given twice")
        << QStringList{"--rate", "9600", "state", "--rate=19200"} << "--rate: foi dada mais de";
    QTest::newRow("framing given twice")
        << QStringList{"--framing", "8N1", "--framing", "7E1", "state"}
        << "--framing: foi dada mais de";
    QTest::newRow("framing with 4 data bits, which no port opens")
        << QStringList{"--framing", "4N1", "state"}
        << "os bits de dados \"4\" não servem (use 5 a 8)";
    QTest::newRow("framing 9Z3 names the range it takes")
        << QStringList{"--framing", "9Z3", "state"} << "(use 5 a 8)";
    QTest::newRow("timing given twice")
        << QStringList{"on", "1", "--ms", "5", "--ms", "6"}
        << "--ms: a temporização de \"on 1\" foi dada mais de uma vez";
    QTest::newRow("timing after off")
        << QStringList{"off", "1", "--ms", "5"} << "--ms: a temporização vem logo após \"on N\"";
    QTest::newRow("a reply wait given twice in the address")
        << QStringList{"--port", "tcp://127.0.0.1:9?wait=5&WAIT=6", "state"}
        << "a espera (wait) foi dada mais de uma vez";
    QTest::newRow("a reply wait in the address and in --wait")
        << QStringList{"--wait", "5", "--port", "tcp://127.0.0.1:9?wait=6", "state"}
        << "--wait: a espera já foi dada no endereço";
    QTest::newRow("a reply wait given twice")
        << QStringList{"--port", "tcp://127.0.0.1:9", "--wait", "5", "--wait=6", "state"}
        << "--wait: foi dada mais de";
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
    QTest::newRow("-h as the relay, no help") << QStringList{"on", "-h"} << "\"on -h\"";
    QTest::newRow("-h as the port, no help") << QStringList{"--port", "-h", "state"} << "--port";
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
    // The arguments are checked before the port is opened: the board heard nothing.
    QCOMPARE(board.heardBeforeAMarker(), QByteArray());
}

// Help wins wherever an option may stand, whatever else the line holds; where a value
// stands, "-h" is that value and goes to the board as any other.
void RelayctlTest::helpOnlyWhereAnOptionMayStand_data() {
    QTest::addColumn<QStringList>("arguments");  // after --port <board>
    QTest::addColumn<QByteArray>("heard");       // empty: the help, nothing sent
    QTest::newRow("--help after the actions") << QStringList{"on", "1", "--help"} << QByteArray();
    QTest::newRow("-h between actions")
        << QStringList{"state", "1", "-h", "off", "2"} << QByteArray();
    QTest::newRow("-h after a timing") << QStringList{"on", "1", "--ms", "5", "-h"} << QByteArray();
    QTest::newRow("-h as the service line") << QStringList{"send", "-h"} << QByteArray("-h\r");
    QTest::newRow("-h as the timing")
        << QStringList{"on", "1", "--ms", "-h"} << QByteArray("3;1;L;-h;\r");
}

void RelayctlTest::helpOnlyWhereAnOptionMayStand() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, heard);
    Board board;
    const Run run = relayctl(QStringList{"--port", board.path()} + arguments);
    if (heard.isEmpty()) {
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.startsWith("Uso: relayctl"), run.out.constData());
        QCOMPARE(board.heardBeforeAMarker(), QByteArray());
        return;
    }
    QVERIFY2(!run.out.contains("Uso: relayctl"), run.out.constData());
    QVERIFY(boardHears(board.heardPath(), heard));
    QCOMPARE(board.heard(), heard);
}

// The board interrupts relayctl itself, from its own thread, as the first command comes in:
// the signal leaves 0 ms into the 100 ms wait for the reply, and the board's chatter (a byte
// every 10 ms, 2.5 s before a reply's 255 bytes are in) holds that wait open while relayctl
// takes the signal. Nothing after the first command may reach the board, and the signal is
// the call's end whether or not actions were left to run.
void RelayctlTest::interruptEndsTheWaitAndSendsNothingMore_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("json");
    QTest::newRow("Ctrl+C with actions still to come")
        << QStringList{"on", "1", "off", "1", "state"} << int(SIGINT) << false;
    QTest::newRow("Ctrl+C during the last action")
        << QStringList{"on", "1"} << int(SIGINT) << false;
    QTest::newRow("SIGTERM during the last action, in the document")
        << QStringList{"on", "1"} << int(SIGTERM) << true;
}

void RelayctlTest::interruptEndsTheWaitAndSendsNothingMore() {
    QFETCH(QStringList, actions);
    QFETCH(int, signal);
    QFETCH(bool, json);
    PtyBoard board;
    std::promise<qint64> started;
    board.answerWith([relayctlId = started.get_future().share(), signal](const QByteArray&) {
        if (relayctlId.wait_for(30s) == std::future_status::ready) {
            ::kill(static_cast<pid_t>(relayctlId.get()), signal);
        }
        return Answer(250, {10ms, "x"});
    });
    QProcess process;
    start(process, QStringList{"--port", board.slavePath()} +
                       (json ? QStringList{"--json"} : QStringList{}) + actions);
    started.set_value(process.processId());
    const Run run = finish(process);
    QCOMPARE(run.status, 128 + signal);
    QCOMPARE(board.received(), QByteArray("3;1;L;0;\r"));
    if (!json) {
        QVERIFY2(run.out.contains("(interrompido)"), run.out.constData());
        QCOMPARE(run.out.count('\n'), 2);  // the heading and the one command
        return;
    }
    const QJsonObject document = documentOf(run);
    QCOMPARE(document["signal"].toInt(), signal);
    QCOMPARE(document["answered"].toBool(true), false);
    const QJsonArray exchanges = document["actions"][0]["exchanges"].toArray();
    QCOMPARE(exchanges.size(), 1);
    QCOMPARE(exchanges[0]["framed"].toBool(true), false);
    QVERIFY(exchanges[0]["framedAfterMs"].isNull());
}

// Received bytes as the --trace lines logged them, in order.
QByteArray tracedReceivedBytes(const QByteArray& trace) {
    QByteArray bytes;
    for (const QByteArray& line : trace.split('\n')) {
        const qsizetype at = line.indexOf(" [<] ");
        if (at >= 0) {
            bytes += line.mid(at + 5);
        }
    }
    return bytes;
}

// Once `pieces` more pieces of the answer have gone out and the code under test has read
// them all off the line, sends it `signal`. On the board's thread.
void signalOnceRead(PtyBoard& board, qsizetype pieces, std::shared_future<qint64> relayctlId,
                    int signal) {
    const qsizetype until = board.piecesSentNs().size() + pieces;
    auto* check = new QTimer;
    check->setInterval(5ms);
    QObject::connect(check, &QTimer::timeout, [check, &board, until, relayctlId, signal] {
        int unread = 0;
        ::ioctl(board.slaveFd(), FIONREAD, &unread);
        if (board.piecesSentNs().size() < until || unread > 0) {
            return;
        }
        check->stop();
        check->deleteLater();
        ::kill(static_cast<pid_t>(relayctlId.get()), signal);
    });
    check->start();
}

// A signal in the middle of a reply: what had come of it is logged and kept as the reply cut
// short, every byte once. The board's chatter (a byte every 10 ms) holds the wait open.
void RelayctlTest::interruptMidReplyKeepsWhatCame() {
    PtyBoard board;
    std::promise<qint64> started;
    board.answerWith([&board, relayctlId = started.get_future().share()](const QByteArray&) {
        if (relayctlId.wait_for(30s) == std::future_status::ready) {
            signalOnceRead(board, 5, relayctlId, SIGINT);
        }
        return Answer(250, {10ms, "x"});
    });
    QProcess process;
    start(process, {"--port", board.slavePath(), "--json", "--trace", "on", "1"});
    started.set_value(process.processId());
    const Run run = finish(process);
    QCOMPARE(run.status, 130);
    const QJsonObject document = documentOf(run);
    QCOMPARE(document["signal"].toInt(), SIGINT);
    const QJsonObject exchange = document["actions"][0]["exchanges"][0].toObject();
    QCOMPARE(exchange["framed"].toBool(true), false);
    const QByteArray reply = QByteArray::fromHex(exchange["reply"]["hex"].toString().toLatin1());
    QVERIFY2(reply.size() >= 5 && reply.count('x') == reply.size(), reply.constData());
    QCOMPARE(tracedReceivedBytes(run.err), reply);
    QVERIFY(document["unasked"].toArray().isEmpty());
}

// A reply that came before the line was lost is kept as what came of it, with the loss
// said: the server answers and closes at once, well within the reply's silence.
void RelayctlTest::replyBeforeTheLossIsKept_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("in the document") << true;
    QTest::newRow("in the table") << false;
}

void RelayctlTest::replyBeforeTheLossIsKept() {
    QFETCH(bool, json);
    relay::testing::HostileServer server([](relay::testing::HostileConnection& connection) {
        QByteArray heard;
        while (!heard.contains('\r') && connection.going()) {
            heard += connection.read(20ms);
        }
        connection.send("OK\r");
    });
    const QString port = server.address(relay::testing::Scheme::Tcp);
    const Run run = relayctl({"--port", port, json ? "--json" : "--trace", "on", "1"});
    QCOMPARE(run.status, 3);
    if (!json) {
        QVERIFY2(run.out.contains("OK\\r (interrompido)"), run.out.constData());
        QCOMPARE(tracedReceivedBytes(run.err), QByteArray("OK\\r"));
        return;
    }
    const QJsonObject document = documentOf(run);
    QVERIFY(!document["error"].toString().isEmpty());
    const QJsonObject exchange = document["actions"][0]["exchanges"][0].toObject();
    QCOMPARE(exchange["framed"].toBool(true), false);
    QCOMPARE(exchange["reply"]["hex"].toString(), QStringLiteral("4f4b0d"));
    QVERIFY(document["unasked"].toArray().isEmpty());
}

// The board hangs up at once, from its own thread, as the first command comes in: 0 ms into
// the 100 ms wait for the reply, so the port is lost during that wait, never at the next
// command's write.
void RelayctlTest::portLostDuringAWait() {
    PtyBoard board;
    board.answerWith([&board](const QByteArray&) {
        // Once the reading of this command is over: the hang-up ends that reading.
        QTimer::singleShot(0ms, [&board] { board.hangUp(); });
        return Answer();
    });
    const Run run = relayctl({"--port", board.slavePath(), "--json", "on", "1", "state"});
    QCOMPARE(run.status, 3);
    QVERIFY2(QString::fromUtf8(run.err).contains(
                 QStringLiteral("A porta %1 foi fechada").arg(board.slavePath())),
             run.err.constData());
    const QJsonObject document = QJsonDocument::fromJson(run.out).object();
    QVERIFY(document["error"].toString().contains(QStringLiteral("foi fechada")));
    QCOMPARE(document["actions"].toArray().size(), 1);
    QCOMPARE(document["answered"].toBool(true), false);
    QCOMPARE(board.commands(), QList<QByteArray>{"3;1;L;0;\r"});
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

    // What is checked is the port each names: the board's, which heard and answered it.
    const auto opened = [&process] { return finish(process).status == 0; };
    // Without --port or --com, relayctl opens the panel's initial choice, "Com 7".
    start(process, {"state", "5"});
    QVERIFY(opened());
    start(process, {"--com", "7", "off", "5"});
    QVERIFY(opened());
    // The entry written as people write it names the same port.
    start(process, {"--port", "COM7", "state", "6"});
    QVERIFY(opened());
    start(process, {"--port", "com 7", "state", "7"});
    QVERIFY(opened());
    QVERIFY(boardHears(board.heardPath(), "2;5;\r3;5;D;\r2;6;\r2;7;\r"));
}

// A state reply reads only when its third byte is "0" or "1"; anything else is no reading,
// which a script must be able to tell from "off".
void RelayctlTest::stateRepliesThatAreNoReading_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QJsonValue>("on");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("status");
    QTest::newRow("on") << QByteArray("1;1;\r") << QJsonValue(true) << "Relé 1: Ligado" << 0;
    QTest::newRow("off") << QByteArray("1;0;\r") << QJsonValue(false) << "Relé 1: Desligado" << 0;
    QTest::newRow("a refusal") << QByteArray("ERRO\r") << QJsonValue() << "Relé 1: indeterminado"
                               << 1;
    QTest::newRow("too short") << QByteArray("1;") << QJsonValue() << "Relé 1: indeterminado" << 1;
    QTest::newRow("another byte in the third place")
        << QByteArray("1;2;\r") << QJsonValue() << "Relé 1: indeterminado" << 1;
    QTest::newRow("empty") << QByteArray() << QJsonValue() << "Relé 1: indeterminado" << 1;
}

void RelayctlTest::stateRepliesThatAreNoReading() {
    QFETCH(QByteArray, reply);
    QFETCH(QJsonValue, on);
    QFETCH(QString, shown);
    QFETCH(int, status);
    PtyBoard board;
    if (!reply.isEmpty()) {
        answerAlways(board, reply);
    }
    const Run json = relayctl({"--port", board.slavePath(), "--json", "state", "1"});
    QCOMPARE(json.status, status);
    const QJsonObject state = documentOf(json)["actions"][0]["states"][0].toObject();
    QCOMPARE(state["relay"].toInt(), 1);
    QCOMPARE(state["on"], on);
    QCOMPARE(QByteArray::fromHex(state["reply"]["hex"].toString().toLatin1()), reply);

    const Run table = relayctl({"--port", board.slavePath(), "state", "1"});
    QCOMPARE(table.status, status);
    QVERIFY2(QString::fromUtf8(table.out).contains(shown), table.out.constData());
}

// What keeps the board's device from relayctl, if anything.
enum class Holder {
    Nobody,
    AnotherProgram,  // holds the device's exclusive lock
    FifoLockFile,    // a FIFO where Qt's lock file for the device goes: anybody may make one
};
Q_DECLARE_METATYPE(Holder)

// "answered" says that every command of the call was sent and answered: never when nothing
// was sent.
void RelayctlTest::answeredMatchesWhatHappened_data() {
    QTest::addColumn<QString>("port");  // "board": the test's board
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("status");
    QTest::newRow("every command answered") << "board" << Holder::Nobody << true << 0;
    QTest::newRow("no such device")
        << relay::testing::missingDevice() << Holder::Nobody << false << 3;
    QTest::newRow("a refused connection")
        << QStringLiteral("tcp://127.0.0.1:%1").arg(relay::testing::freeLoopbackPort())
        << Holder::Nobody << false << 3;
    QTest::newRow("the port in use by another program")
        << "board" << Holder::AnotherProgram << false << 3;
    // Reading the FIFO would wait for a writer for good, deaf to signals.
    QTest::newRow("a FIFO for the port's lock file")
        << "board" << Holder::FifoLockFile << false << 3;
}

// Qt's lock file for a device: "LCK.." and the name without "/dev/", each "/" made "_", in
// /var/lock, the first of Qt's lock directories, when it is writable.
QString qtLockFileOf(const QString& device) {
    QString name = device.startsWith(QStringLiteral("/dev/")) ? device.mid(5) : device;
    return QStringLiteral("/var/lock/LCK..") + name.replace(u'/', u'_');
}

void RelayctlTest::answeredMatchesWhatHappened() {
    QFETCH(QString, port);
    QFETCH(Holder, holder);
    QFETCH(bool, answered);
    QFETCH(int, status);
    Board board;
    const QString path = port == QStringLiteral("board") ? board.path() : port;
    if (holder != Holder::Nobody && !relay::platform::kLinuxCalls) {
        QSKIP("the portable build does not lock the device for itself");
    }
    int held = -1;
    if (holder == Holder::AnotherProgram) {
        held = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
    }
    const QByteArray fifo = QFile::encodeName(qtLockFileOf(path));
    if (holder == Holder::FifoLockFile && ::mkfifo(fifo.constData(), 0644) != 0) {
        QSKIP("/var/lock takes no FIFO of this user's");
    }
    const Run run = relayctl({"--port", path, "--json", "state", "1", "2"});
    if (held >= 0) {
        ::close(held);
    }
    if (holder == Holder::FifoLockFile) {
        ::unlink(fifo.constData());
    }
    QCOMPARE(run.status, status);
    const QJsonObject document = documentOf(run);
    QCOMPARE(document["answered"].toBool(!answered), answered);
    QCOMPARE(document.contains("error"), status == 3);
    if (status == 3) {
        QCOMPARE(document["actions"].toArray().size(), 0);
    }
    if (holder == Holder::FifoLockFile) {
        QVERIFY2(document["error"].toString().contains(QString::fromUtf8(fifo)),
                 qPrintable(document["error"].toString()));
    }
}

enum class Sink {
    FullStdout,
    ClosedStdout,
    PipeWithoutReader,
    PipeWithoutReaderSignalled,
    FullStderr,
    HelpToAFullStdout
};
Q_DECLARE_METATYPE(Sink)

void RelayctlTest::lostOutputIsAFailure_data() {
    QTest::addColumn<Sink>("sink");
    QTest::addColumn<QString>("said");  // on stderr; empty when stderr is the one lost
    QTest::newRow("stdout on /dev/full")
        << Sink::FullStdout << "a saída padrão se perdeu: não há espaço no disco";
    QTest::newRow("stdout closed")
        << Sink::ClosedStdout << "a saída padrão se perdeu: a saída está fechada";
    QTest::newRow("stdout to a pipe whose reader is gone, SIGPIPE ignored")
        << Sink::PipeWithoutReader << "a saída padrão se perdeu: quem lia a saída já terminou";
    // As a shell starts it: `relayctl ... | head -c0`.
    QTest::newRow("stdout to a pipe whose reader is gone, SIGPIPE as the shell leaves it")
        << Sink::PipeWithoutReaderSignalled
        << "a saída padrão se perdeu: quem lia a saída já terminou";
    QTest::newRow("--trace to a full stderr") << Sink::FullStderr << "";
    QTest::newRow("--help to a full stdout") << Sink::HelpToAFullStdout << "não há espaço";
}

// A script that does not get the result must not be told that all went well.
void RelayctlTest::lostOutputIsAFailure() {
    QFETCH(Sink, sink);
    QFETCH(QString, said);
    Board board;
    QStringList arguments{"--port", board.path(), "state", "1"};
    int pipeEnds[2] = {-1, -1};
    QProcess process;
    switch (sink) {
        case Sink::FullStdout:
            process.setStandardOutputFile(QStringLiteral("/dev/full"));
            break;
        case Sink::ClosedStdout:
            if (!relay::platform::kPosixCalls) {
                QSKIP("the portable build cannot tell a closed descriptor from an open one");
            }
            process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
            break;
        case Sink::PipeWithoutReader:
        case Sink::PipeWithoutReaderSignalled:
            QVERIFY(::pipe(pipeEnds) == 0);
            ::close(pipeEnds[0]);
            process.setChildProcessModifier(
                [writeEnd = pipeEnds[1], ignored = sink == Sink::PipeWithoutReader] {
                    ::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
                    ::dup2(writeEnd, STDOUT_FILENO);
                });
            break;
        case Sink::FullStderr:
            process.setStandardErrorFile(QStringLiteral("/dev/full"));
            arguments << "--trace";
            break;
        case Sink::HelpToAFullStdout:
            process.setStandardOutputFile(QStringLiteral("/dev/full"));
            arguments = QStringList{"--help"};
            break;
    }
    start(process, arguments);
    if (pipeEnds[1] >= 0) {
        ::close(pipeEnds[1]);
    }
    const Run run = finish(process);
    QCOMPARE(run.status, 4);
    QVERIFY2(QString::fromUtf8(run.err).contains(said), run.err.constData());
    if (sink != Sink::HelpToAFullStdout) {
        // The board was driven all the same; only its report was lost.
        QVERIFY(boardHears(board.heardPath(), "2;1;\r"));
    }
}

// The system's words that close a port's message are the panel's: Qt's, through the
// catalogue the panel loads.
void RelayctlTest::systemWordsAreThePanels_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("english");
    QTest::newRow("no such device") << relay::testing::missingDevice() << qt_error_string(ENOENT)
                                    << "No such file or directory";
    const quint16 closed = relay::testing::freeLoopbackPort();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, closed);
    socket.waitForConnected(5000);
    QTest::newRow("a refused connection") << QStringLiteral("tcp://127.0.0.1:%1").arg(closed)
                                          << socket.errorString() << "Connection refused";
}

void RelayctlTest::systemWordsAreThePanels() {
    QFETCH(QString, port);
    QFETCH(QString, words);
    QFETCH(QString, english);
    if (portugueseCatalogue_) {
        QVERIFY2(words != english, qPrintable(words));
    }
    const Run run = relayctl({"--port", port, "state", "1"});
    QCOMPARE(run.status, 3);
    QVERIFY2(QString::fromUtf8(run.err).trimmed().endsWith(QStringLiteral(" [%1].").arg(words)),
             run.err.constData());
}

// Bytes that are not UTF-8 would reach the board replaced; they are refused, naming them.
// The shell passes them, as a script would.
void RelayctlTest::argumentsThatAreNoUtf8AreRefused() {
    Board board;
    QProcess process;
    process.start(QStringLiteral("/bin/sh"),
                  {"-c", R"sh(exec "$0" --port "$1" send "$(printf '9;caf\351;')")sh",
                   relayctlPath(), board.path()});
    const Run run = finish(process);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(R"(o argumento 4 ("9;caf\xe9;") não é texto UTF-8)"),
             run.err.constData());
    QCOMPARE(relayctl({"--port", board.path(), "state", "1"}).status, 0);
    QVERIFY(boardHears(board.heardPath(), "2;1;\r"));
    QCOMPARE(board.heard(), QByteArray("2;1;\r"));
}

// Bytes that no command waited for are lines of the document, in order, with their times:
// a greeting that waits on the line before the port is opened, and what a board sends past
// a reply's 255 bytes.
void RelayctlTest::unaskedLinesAreInTheDocument_data() {
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("firstReply");
    QTest::addColumn<QByteArray>("unasked");
    QTest::newRow("a greeting before the first command")
        << QByteArray("relay board ready\r\n") << QByteArray("1;0;\r")
        << QByteArray("relay board ready\r\n");
    QTest::newRow("bytes beyond a reply's 255")
        << QByteArray() << QByteArray(300, 'x') << QByteArray(45, 'x');
}

void RelayctlTest::unaskedLinesAreInTheDocument() {
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, firstReply);
    QFETCH(QByteArray, unasked);
    PtyBoard board;
    board.answerWith([firstReply](const QByteArray& command) {
        return Answer{{0ms, command == "2;1;\r" ? firstReply : QByteArray("2;0;\r")}};
    });
    if (!greeting.isEmpty()) {
        board.send(greeting);
    }
    const Run run = relayctl({"--port", board.slavePath(), "--json", "state", "1", "2"});
    const QJsonObject document = documentOf(run);
    const QJsonArray lines = document["unasked"].toArray();
    QByteArray bytes;
    for (const QJsonValue& line : lines) {
        bytes += QByteArray::fromHex(line["hex"].toString().toLatin1());
        QVERIFY(line["loggedMs"].toDouble() > 0);
    }
    QCOMPARE(bytes, unasked);
    const QJsonArray exchanges = document["actions"][0]["exchanges"].toArray();
    QCOMPARE(exchanges.size(), 2);
    // Each line is logged before the command that followed it was sent.
    const double next = exchanges[greeting.isEmpty() ? 1 : 0]["sentMs"].toDouble();
    QVERIFY(lines.last()["loggedMs"].toDouble() <= next);
}

QTEST_GUILESS_MAIN(RelayctlTest)
#include "relayctl_test.moc"
