// The Windows build end to end under wine: a board played on a Linux pseudo-terminal stands
// behind a COM port of the wine prefix (a link in its dosdevices folder), and the Windows
// programs talk to it through wine's serial ports: relayctl.exe as a script runs it, and the
// operator window through window_driver.exe (tests/wine/window_driver.cpp), which shows the
// window and takes its clicks as line commands, so that a whole sequence costs one start of
// wine (about a second each). The window also joins a board as a seat of relayd: relayd on
// the Linux side, or relayd.exe under wine serving the board behind COM7.
//
// Run by scripts/test-windows.sh, which names the Windows build (RELAY_WINDOWS_BUILD), the
// prefix (WINEPREFIX) and Qt's DLLs (WINEPATH), under a virtual display; without them every
// test is skipped. Wine passes no QT_* variable to the programs.

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <memory>

#include "support/console_relayd.h"
#include "support/missing_device.h"
#include "support/program_run.h"
#include "support/relayd_process.h"
#include "support/wine_programs.h"
#include "tools/pty/pty_board.h"

using namespace std::chrono_literals;
using relay::pty::Answer;
using relay::pty::Piece;
using relay::pty::PtyBoard;
using relay::testing::ComLink;
using relay::testing::kWineStepMs;
using relay::testing::startUnderWine;
using relay::testing::windowsProgram;
using relay::testing::wineEnvironment;

namespace {

// A state reply whose third byte tells the state, as the board's: "2;" then '1' or '0'.
QByteArray stateReply(bool on) {
    return QByteArray("2;") + (on ? '1' : '0') + ";\r";
}

// The board of these tests: relay 3 reads as switched on, the rest as off; every other
// command is answered "OK;".
Answer relay3IsOn(const QByteArray& command) {
    if (command.startsWith("2;")) {
        return {{10ms, stateReply(command.mid(2, 1) == "3")}};
    }
    return {{10ms, "OK;\r"}};
}

// A board that answers every command with a byte every 30 ms: never 100 ms of silence, so
// the reply's wait lasts until 255 bytes are in (over 7 s).
Answer chatter(const QByteArray&) {
    Answer pieces;
    for (int i = 0; i < 255; ++i) {
        pieces << Piece{30ms, "2"};
    }
    return pieces;
}

using Run = relay::testing::ProgramRun;

Run finish(QProcess& process) {
    return relay::testing::finishProgram(process, kWineStepMs);
}

Run relayctl(const QStringList& arguments) {
    return relay::testing::runUnderWine(QStringLiteral("relayctl.exe"), arguments);
}

// The operator window under wine. ask() sends one command and returns its answer: Null for
// a plain "ok", the JSON value that follows it otherwise, Undefined (with a warning saying
// why) for an error or no answer in time. send() and answer() split it, for a test that
// acts on the board while a click's wait runs.
class WineWindow {
public:
    WineWindow() {
        startUnderWine(process_, QStringLiteral("window_driver.exe"), {});
        process_.setReadChannel(QProcess::StandardOutput);
    }
    ~WineWindow() {
        if (process_.state() != QProcess::NotRunning) {
            ask(QStringLiteral("quit"));
            process_.closeWriteChannel();
            if (!process_.waitForFinished(kWineStepMs)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

    // Written out at once: the caller may block on the board next, with no event loop to
    // flush the process's buffer.
    void send(const QString& command) {
        process_.write(command.toUtf8() + '\n');
        process_.waitForBytesWritten(kWineStepMs);
    }

    QJsonValue answer() {
        const QDeadlineTimer deadline(kWineStepMs);
        while (!process_.canReadLine()) {
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
                qWarning("the window gave no answer: %s",
                         process_.readAllStandardError().constData());
                return QJsonValue::Undefined;
            }
            process_.waitForReadyRead(100);
        }
        const QByteArray line = process_.readLine().trimmed();
        if (line == "ok") {
            return QJsonValue::Null;
        }
        if (!line.startsWith("ok ")) {
            qWarning("the window answered: %s", line.constData());
            return QJsonValue::Undefined;
        }
        return QJsonDocument::fromJson('[' + line.mid(3) + ']').array().at(0);
    }

    QJsonValue ask(const QString& command) {
        send(command);
        return answer();
    }
    // A command with a plain answer, carried out.
    bool did(const QString& command) { return ask(command).isNull(); }
    QStringList messages(int waitMs = 0) {
        const QString command =
            waitMs > 0 ? QStringLiteral("messages %1").arg(waitMs) : QStringLiteral("messages");
        return ask(command).toVariant().toStringList();
    }

private:
    QProcess process_;
};

}  // namespace

class WineEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void windowSendsEachCommandByteForByteAndShowsTheStates();
    void boardGoneMidReplyIsReportedOnceAndTheWindowOpensANewOne();
    void portHeldByTheWindowIsRefusedToRelayctl();
    void comTenAndAboveOpen();
    void everyCaptionFitsInTheWindowsFont();

    void relayctlActionsAndExitStatuses_data();
    void relayctlActionsAndExitStatuses();
    void relayctlJsonReport();
    void relayctlEndsOnCtrlCWithStatus130();
    void windowJoinsALinuxRelayd();
    void windowJoinsRelaydExe();
};

void WineEndToEndTest::initTestCase() {
    if (qEnvironmentVariableIsEmpty("RELAY_WINDOWS_BUILD")) {
        QSKIP("RELAY_WINDOWS_BUILD names no Windows build (scripts/test-windows.sh sets it)");
    }
    for (const char* program : {"relayctl.exe", "window_driver.exe"}) {
        QVERIFY2(QFile::exists(windowsProgram(QString::fromLatin1(program))), program);
    }
    QVERIFY2(QDir(qEnvironmentVariable("WINEPREFIX")).exists(QStringLiteral("dosdevices")),
             "WINEPREFIX names no wine prefix");
    // A wine server left from programs started on another display would hand that (gone)
    // display to the window: wait for it to end first.
    QProcess server;
    server.setProcessEnvironment(wineEnvironment());
    server.start(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    QVERIFY(server.waitForFinished(kWineStepMs));
}

// One window for the whole table: each row would otherwise cost a start of wine.
void WineEndToEndTest::windowSendsEachCommandByteForByteAndShowsTheStates() {
    PtyBoard board;
    board.answerWith(relay3IsOn);
    ComLink com7(7, board.slavePath());
    WineWindow window;
    QCOMPARE(window.ask("text cb_com_portnum"), QJsonValue("Com 7"));
    QVERIFY(window.did("click bt_open"));
    QCOMPARE(window.messages(), QStringList());
    QCOMPARE(window.ask("enabled bt_open"), QJsonValue(false));
    QCOMPARE(window.ask("enabled bt_close"), QJsonValue(true));

    struct Row {
        const char* what;
        QStringList steps;
        QByteArray sent;
    };
    QByteArray queries;
    for (int relay = 1; relay <= 7; ++relay) {
        queries += "2;" + QByteArray::number(relay) + ";\r";
    }
    const QList<Row> rows = {
        {"Liga 2 with a typed timing", {"type edt_2 500", "click bt_L2"}, "3;2;L;500;\r"},
        {"Desliga 5", {"click bt_D5"}, "3;5;D;\r"},
        {"Liga of all relays", {"click Button2"}, "3;0;L;\r"},
        {"Desliga of all relays", {"click Button3"}, "3;0;D;\r"},
        {"Configura, Todos Desligados", {"check rb_TD", "click bt_config"}, "1;1;3;\r"},
        {"Configura, Todos Ligados", {"check rb_TL", "click bt_config"}, "1;1;2;\r"},
        {"Estado", {"click bt_status"}, queries},
    };
    for (const Row& row : rows) {
        const qsizetype before = board.received().size();
        for (const QString& step : row.steps) {
            QVERIFY2(window.did(step), qPrintable(step));
        }
        QVERIFY2(board.received().mid(before) == row.sent,
                 qPrintable(QStringLiteral("%1: the board heard \"%2\"")
                                .arg(row.what, QString::fromLatin1(board.received().mid(before)))));
    }
    for (int relay = 1; relay <= 7; ++relay) {
        QCOMPARE(window.ask(QStringLiteral("text status_RL%1").arg(relay)),
                 QJsonValue(relay == 3 ? "Ligado" : "Desligado"));
    }
    const QStringList log = window.ask("log").toString().split(u'\n');
    QCOMPARE(log.first(), QStringLiteral("[>] 3;2;L;500;\\r"));
    QCOMPARE(log.at(1), QStringLiteral("[<] OK;\\r"));
    QCOMPARE(log.last(), QStringLiteral("[<] 2;0;\\r"));
    QCOMPARE(window.messages(), QStringList());
}

void WineEndToEndTest::boardGoneMidReplyIsReportedOnceAndTheWindowOpensANewOne() {
    auto board = std::make_unique<PtyBoard>();
    board->answerWith(chatter);
    ComLink com7(7, board->slavePath());
    WineWindow window;
    QVERIFY(window.did("click bt_open"));

    window.send("click bt_status");
    QVERIFY(board->waitForCommands(1, std::chrono::milliseconds(kWineStepMs)));
    QTRY_VERIFY_WITH_TIMEOUT(board->piecesSentNs().size() >= 3, kWineStepMs);
    board->hangUp();
    QVERIFY(window.answer().isNull());

    const QStringList messages = window.messages(kWineStepMs);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains(QStringLiteral("(COM7) foi fechada")),
             qPrintable(messages.first()));
    // A second report of the same loss would come right after the first.
    QCOMPARE(window.messages(1000), QStringList());
    QCOMPARE(window.ask("enabled bt_open"), QJsonValue(true));
    QCOMPARE(window.ask("enabled bt_close"), QJsonValue(false));
    // The first query was the one cut off (a board held up past 100 ms would have let a
    // second one start: the loss is then met in that one's wait, and counts the same).
    QCOMPARE(board->commands().first(), QByteArray("2;1;\r"));

    board = std::make_unique<PtyBoard>();
    board->answerWith(relay3IsOn);
    QVERIFY(com7.linkTo(board->slavePath()));
    QVERIFY(window.did("click bt_open"));
    QCOMPARE(window.messages(), QStringList());
    QCOMPARE(window.ask("enabled bt_open"), QJsonValue(false));
    QVERIFY(window.did("click bt_L1"));
    QCOMPARE(board->received(), QByteArray("3;1;L;0;\r"));
}

void WineEndToEndTest::portHeldByTheWindowIsRefusedToRelayctl() {
    PtyBoard board;
    board.answerWith(relay3IsOn);
    ComLink com7(7, board.slavePath());
    WineWindow window;
    QVERIFY(window.did("click bt_open"));
    QCOMPARE(window.ask("enabled bt_open"), QJsonValue(false));

    const Run run = relayctl({"--com", "7", "state", "1"});
    if (!board.received().isEmpty()) {
        // Windows opens a COM port for one program at a time, and refuses the second with
        // access denied. Wine opens a serial port as a plain Unix device, for which it keeps
        // no share modes (only for files and folders): the second program gets the port.
        QSKIP("wine lets a second program open a COM port that another holds open");
    }
    QCOMPARE(run.status, 3);
    QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("em uso por outro programa")),
             run.err.constData());
    QVERIFY(board.received().isEmpty());
}

// A COM port from 10 on is opened by its device name (\\.\COM12): the plain name only
// reaches COM1 to COM9. Past the list's entries, a number typed as the entries are written
// ("Com 27") is that COM port too.
void WineEndToEndTest::comTenAndAboveOpen() {
    PtyBoard board;
    board.answerWith(relay3IsOn);
    ComLink com12(12, board.slavePath());
    ComLink com27(27, board.slavePath());
    {
        WineWindow window;
        QVERIFY(window.did("choose cb_com_portnum Com 12"));
        QVERIFY(window.did("click bt_open"));
        QCOMPARE(window.messages(), QStringList());
        QVERIFY(window.did("click bt_D1"));
        QCOMPARE(board.received(), QByteArray("3;1;D;\r"));
        QVERIFY(window.did("click bt_close"));
        QVERIFY(window.did("choose cb_com_portnum Com 27"));
        QVERIFY(window.did("click bt_open"));
        QCOMPARE(window.messages(), QStringList());
        QVERIFY(window.did("click bt_D2"));
        QCOMPARE(board.received(), QByteArray("3;1;D;\r3;2;D;\r"));
    }
    const Run run = relayctl({"--com", "12", "state", "3"});
    QCOMPARE(run.status, 0);
    QCOMPARE(board.received(), QByteArray("3;1;D;\r3;2;D;\r2;3;\r"));
}

// The window's font under wine (a stand-in face for the bitmap one the layout was drawn
// with, hinted only vertically) keeps every caption within the control drawn for it.
void WineEndToEndTest::everyCaptionFitsInTheWindowsFont() {
    WineWindow window;
    QCOMPARE(window.ask("clipped"), QJsonValue(QJsonArray()));
}

void WineEndToEndTest::relayctlActionsAndExitStatuses_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("silentBoard");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("said");  // on stdout or stderr, as UTF-8 bytes

    QTest::newRow("several actions, every one answered")
        << QStringList{"--com", "7", "on", "1",        "--ms", "500", "off", "3",
                       "state", "1", "3",  "power-up", "off",  "on",  "all"}
        << false << 0 << QByteArray("3;1;L;500;\r3;3;D;\r2;1;\r2;3;\r1;1;3;\r3;0;L;\r")
        << "Relé 3: Ligado";
    QTest::newRow("a silent board") << QStringList{"--com", "7", "off", "2", "state", "2"} << true
                                    << 1 << QByteArray("3;2;D;\r2;2;\r") << "(sem resposta)";
    QTest::newRow("usage error") << QStringList{"--com", "7", "on", "8"} << false << 2
                                 << QByteArray() << "relayctl --help";
    QTest::newRow("no such port") << QStringList{"--com", "9", "state"} << false << 3
                                  << QByteArray() << "o dispositivo não existe";
}

void WineEndToEndTest::relayctlActionsAndExitStatuses() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, silentBoard);
    QFETCH(int, status);
    QFETCH(QByteArray, sent);
    QFETCH(QString, said);
    PtyBoard board;
    if (!silentBoard) {
        board.answerWith(relay3IsOn);
    }
    ComLink com7(7, board.slavePath());
    const Run run = relayctl(arguments);
    QCOMPARE(run.status, status);
    QVERIFY2((run.out + run.err).contains(said.toUtf8()), (run.out + run.err).constData());
    QCOMPARE(board.received(), sent);
    if (status <= 1) {
        // The table's heading, its accent as UTF-8 through the pipe.
        QVERIFY2(run.out.startsWith(QStringLiteral("Ação").toUtf8()), run.out.constData());
    }
}

void WineEndToEndTest::relayctlJsonReport() {
    PtyBoard board;
    board.answerWith(relay3IsOn);
    ComLink com7(7, board.slavePath());
    const Run run = relayctl({"--com", "7", "--json", "on", "2", "--ms", "250", "state", "2", "3"});
    QCOMPARE(run.status, 0);
    QJsonParseError error{};
    const QJsonObject document = QJsonDocument::fromJson(run.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document["port"].toString(), QStringLiteral("COM7"));
    QCOMPARE(document["answered"].toBool(), true);
    const QJsonArray actions = document["actions"].toArray();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0]["action"].toString(), QStringLiteral("on 2 --ms 250"));
    QCOMPARE(actions[0]["exchanges"][0]["command"]["hex"].toString(),
             QString::fromLatin1(QByteArray("3;2;L;250;\r").toHex()));
    QCOMPARE(actions[0]["exchanges"][0]["reply"]["text"].toString(), QStringLiteral("OK;\\r"));
    const QJsonArray states = actions[1]["states"].toArray();
    QCOMPARE(states.size(), 2);
    QCOMPARE(states[0]["relay"].toInt(), 2);
    QCOMPARE(states[0]["on"].toBool(), false);
    QCOMPARE(states[1]["relay"].toInt(), 3);
    QCOMPARE(states[1]["on"].toBool(), true);
    QCOMPARE(board.received(), QByteArray("3;2;L;250;\r2;2;\r2;3;\r"));
}

// SIGINT to the wine process of a console program: wine turns it into CTRL_C_EVENT, which
// relayctl's console-control handler takes as the interrupt.
void WineEndToEndTest::relayctlEndsOnCtrlCWithStatus130() {
    PtyBoard board;
    board.answerWith(chatter);
    ComLink com7(7, board.slavePath());
    QProcess process;
    process.setProcessEnvironment(wineEnvironment());
    QVERIFY(relay::testing::startProgram(process, QStringLiteral("wine"),
                                         {windowsProgram(QStringLiteral("relayctl.exe")), "--com",
                                          "7", "on", "1", "off", "1", "state"}));
    QVERIFY(board.waitForCommands(1, std::chrono::milliseconds(kWineStepMs)));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    const Run run = finish(process);
    QCOMPARE(run.status, 130);
    QVERIFY2(run.out.contains("(interrompido)"), run.out.constData());
    QCOMPARE(board.commands(), QList<QByteArray>{"3;1;L;0;\r"});
}

namespace {

// The window as a seat of relayd, wherever relayd runs: on the Linux side, or as relayd.exe
// under wine beside it, with relayctl.exe as another seat.
//
// The board of these tests keeps its relays, relay 3 switched on at first: a state query
// "2;N;" is answered "N;" then '1' or '0', so that each relay's reply is told apart in the
// log (the third byte still tells the state); every other command is answered "OK".
void keepRelaysWithRelay3On(PtyBoard& board) {
    auto on = std::make_shared<std::array<bool, 7>>();
    (*on)[2] = true;
    board.answerWith([on](const QByteArray& command) {
        const QList<QByteArray> fields = command.chopped(1).split(';');
        const int relay = fields.value(1).toInt();
        if (fields.value(0) == "2" && relay >= 1 && relay <= 7) {
            return Answer{
                {5ms, QByteArray::number(relay) + ((*on)[size_t(relay - 1)] ? ";1;\r" : ";0;\r")}};
        }
        if (fields.value(0) == "3" && relay >= 1 && relay <= 7) {
            (*on)[size_t(relay - 1)] = fields.value(2) == "L";
        }
        return Answer{{5ms, "OK\r"}};
    });
}

// "Abrir" on the board at `address`: joined once the snapshot is in, "Fechar" enabled (a
// message meanwhile is a failure).
void join(WineWindow& window, const QString& address) {
    QVERIFY(window.did(QStringLiteral("choose cb_com_portnum %1").arg(address)));
    QVERIFY(window.did("click bt_open"));
    QStringList messages;
    const QDeadlineTimer joined(kWineStepMs);
    while (window.ask("enabled bt_close") != QJsonValue(true) && messages.isEmpty() &&
           !joined.hasExpired()) {
        messages += window.messages(100);
    }
    QCOMPARE(messages, QStringList());
    QCOMPARE(window.ask("enabled bt_close"), QJsonValue(true));
}

// The window joins board "placa" of the relayd at `server`; its switch reaches the board
// through relayd, and relayctl.exe's command shows in the window's log with its seat, and
// its state on the window's label.
void joinSwitchAndSeeAnotherSeat(WineWindow& window, const PtyBoard& board, const QString& server) {
    join(window, server + QStringLiteral("/placa"));
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(window.ask("text status_RL3"), QJsonValue("Ligado"));

    QVERIFY(window.did("click bt_D3"));
    QCOMPARE(window.ask(QStringLiteral("wait %1 [>] 3;3;D;\\r (janela)").arg(kWineStepMs)),
             QJsonValue(true));
    // relayd logs a command as it writes it; the board has it once it has answered.
    QCOMPARE(window.ask(QStringLiteral("wait %1 [<] 3;0;").arg(kWineStepMs)), QJsonValue(true));
    QVERIFY(board.commands().contains("3;3;D;\r"));
    QCOMPARE(window.ask("text status_RL3"), QJsonValue("Desligado"));

    const Run run = relayctl({QStringLiteral("--server"), server, QStringLiteral("--board"),
                              QStringLiteral("placa"), QStringLiteral("on"), QStringLiteral("5")});
    // relayctl judges this board's replies by its own rules; what counts here is that its
    // command reached relayd and the board (2 and 3 would be a mistake or a line's failure).
    QVERIFY2(run.status == 0 || run.status == 1, run.out + run.err);
    QCOMPARE(window.ask(QStringLiteral("wait %1 [>] 3;5;L;0;\\r (relayctl)").arg(kWineStepMs)),
             QJsonValue(true));
    QCOMPARE(window.ask(QStringLiteral("wait %1 [<] 5;1;").arg(kWineStepMs)), QJsonValue(true));
    QCOMPARE(window.ask("text status_RL5"), QJsonValue("Ligado"));
    QCOMPARE(window.messages(), QStringList());
}

// A seat lost is said once, and leaves "Abrir" to the operator: the message, or empty (with
// a failure) when there was none or more than one.
QString lossSaid(WineWindow& window) {
    const QStringList messages = window.messages(kWineStepMs);
    // A second report of the same loss would come right after the first.
    const QStringList more = window.messages(1000);
    [&] {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(more, QStringList());
        QCOMPARE(window.ask("enabled bt_open"), QJsonValue(true));
        QCOMPARE(window.ask("enabled bt_close"), QJsonValue(false));
    }();
    return QTest::currentTestFailed() ? QString() : messages.first();
}

}  // namespace

void WineEndToEndTest::windowJoinsALinuxRelayd() {
    if (qEnvironmentVariableIsEmpty("RELAYD")) {
        QSKIP("RELAYD names no relayd");
    }
    PtyBoard board;
    keepRelaysWithRelay3On(board);
    QTemporaryDir dir;
    relay::testing::RelaydProcess relayd(dir);
    QVERIFY(relayd.writeConfig(
        relay::testing::RelaydProcess::loopbackServer() +
        relay::testing::RelaydProcess::boardSection(QStringLiteral("placa"), board.slavePath()) +
        "\n"));
    QVERIFY(relayd.start());
    QVERIFY(board.waitForCommands(7, std::chrono::milliseconds(kWineStepMs)));

    WineWindow window;
    joinSwitchAndSeeAnotherSeat(window, board, relayd.address());
}

// relayd.exe serves the board behind COM7 (its line reads on a poll under wine: a reply seen
// later than the first byte's wait would be none, and the snapshot, the read-back and the
// labels would fail). Stopped (Ctrl+C, its clean stop), relayd.exe is lost to the window in
// one message, and "Abrir" joins it again once it is back on its port; so too when the board
// behind it hangs up, once relayd.exe has the board open again.
void WineEndToEndTest::windowJoinsRelaydExe() {
    if (!QFile::exists(windowsProgram(QStringLiteral("relayd.exe")))) {
        QSKIP("the Windows build has no relayd.exe");
    }
    auto board = std::make_unique<PtyBoard>();
    keepRelaysWithRelay3On(*board);
    ComLink com7(7, board->slavePath());
    relay::testing::ConsoleRelayd relayd("[placa]\nport = Com 7\n");
    QVERIFY(relayd.start());
    QVERIFY(relayd.waitToSay("placa placa aberta"));
    QVERIFY(board->waitForCommands(7, std::chrono::milliseconds(kWineStepMs)));

    WineWindow window;
    joinSwitchAndSeeAnotherSeat(window, *board, relayd.address());
    QVERIFY(!QTest::currentTestFailed());

    QCOMPARE(relayd.interrupt(), 0);
    const QString where = relayd.address().mid(int(qstrlen("http://")));
    QCOMPARE(lossSaid(window), QStringLiteral("a ligação com o relayd em %1 caiu").arg(where));
    QVERIFY(!QTest::currentTestFailed());

    QVERIFY(relayd.start());
    QVERIFY(relayd.waitToSay("placa placa aberta", 2));
    join(window, relayd.address() + QStringLiteral("/placa"));
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(window.ask("text status_RL5"), QJsonValue("Ligado"));
    QVERIFY(window.did("click bt_L1"));
    QCOMPARE(window.ask(QStringLiteral("wait %1 [>] 3;1;L;0;\\r (janela)").arg(kWineStepMs)),
             QJsonValue(true));
    QVERIFY(board->commands().contains("3;1;L;0;\r"));
    QCOMPARE(window.messages(), QStringList());

    // The board behind relayd.exe hung up: one message, relayd.exe's reason with it; "Abrir"
    // is then refused until relayd.exe has opened the board again. COM7 leads nowhere
    // meanwhile: the board's pseudo-terminal, once gone, may come back under its number for
    // another program of the machine, and relayd.exe would open that.
    QVERIFY(com7.linkTo(relay::testing::missingDevice()));
    board->hangUp();
    const QString lost = lossSaid(window);
    QVERIFY2(lost.startsWith(QStringLiteral("a placa placa do relayd em %1 caiu: ").arg(where)) &&
                 lost.contains(QStringLiteral("(COM7) foi fechada")),
             qPrintable(lost));
    QVERIFY(window.did("click bt_open"));
    const QStringList refused = window.messages(kWineStepMs);
    QVERIFY2(refused.size() == 1, relayd.said().constData());
    QVERIFY2(refused.first().startsWith(
                 QStringLiteral("a placa placa do relayd em %1 não está aberta: ").arg(where)),
             qPrintable(refused.first()));
    QCOMPARE(window.ask("enabled bt_open"), QJsonValue(true));

    board = std::make_unique<PtyBoard>();
    keepRelaysWithRelay3On(*board);
    QVERIFY(com7.linkTo(board->slavePath()));
    QVERIFY(relayd.waitToSay("placa placa aberta", 3));
    join(window, relayd.address() + QStringLiteral("/placa"));
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(window.did("click bt_D7"));
    QCOMPARE(window.ask(QStringLiteral("wait %1 [>] 3;7;D;\\r (janela)").arg(kWineStepMs)),
             QJsonValue(true));
    QVERIFY(board->commands().contains("3;7;D;\r"));
    QCOMPARE(window.messages(), QStringList());
}

QTEST_GUILESS_MAIN(WineEndToEndTest)
#include "wine_end_to_end_test.moc"
