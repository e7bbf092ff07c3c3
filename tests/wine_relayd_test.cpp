// relayd.exe under wine: a board played on a Linux pseudo-terminal stands behind COM7 of the
// wine prefix, as in wine_end_to_end_test, and relayd.exe serves it as "Com 7":
//   - from a console: relayctl.exe --server runs its actions through relayd.exe's queue,
//     the Linux side reads the API, a board lost and found again is reopened, Ctrl+C ends
//     it by the clean stop, and MQTT goes through a mosquitto of the Linux side;
//   - as a Windows service, as far as wine's service manager goes: sc create, start, query
//     RUNNING, stop, delete; a stop sent while it still starts up; a file that names no
//     board, or one with an error, ends the service with the status the service manager
//     keeps; "parameters changed" reads the file again; a service set to start
//     automatically runs when the prefix's system starts.
//
// Wine's service manager and its services live only while some other program of the prefix
// runs: each service test keeps a console of its own open meanwhile (WineSession), and
// removes the service it made whatever the outcome, since one left set to start
// automatically would start with every later program of the prefix.
//
// Run by scripts/test-windows.sh (RELAY_WINDOWS_BUILD, WINEPREFIX, WINEPATH); without them
// every test is skipped. Wine passes no QT_* variable to the programs.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <atomic>
#include <memory>

#include <unistd.h>

#include "support/console_relayd.h"
#include "support/mqtt_broker.h"
#include "support/network_addresses.h"
#include "support/program_run.h"
#include "support/wine_programs.h"
#include "tools/pty/pty_board.h"

using namespace std::chrono_literals;
using relay::pty::Answer;
using relay::pty::PtyBoard;
using relay::testing::ComLink;
using relay::testing::ConsoleRelayd;
using relay::testing::kWineStepMs;
using relay::testing::runUnderWine;
using relay::testing::windowsPath;
using relay::testing::windowsProgram;
using Run = relay::testing::ProgramRun;
using relay::testing::freePort;

namespace {

// A board that keeps its seven relays: a switch changes them and is answered "OK", a state
// query is answered "2;" then '1' or '0' (the third byte tells the state).
class SwitchBoard {
public:
    explicit SwitchBoard(PtyBoard& board) {
        board.answerWith([states = states_](const QByteArray& command) -> Answer {
            const QList<QByteArray> fields = command.split(';');
            const int relay = fields.value(1).toInt();
            if (command.startsWith("2;") && relay >= 1 && relay <= 7) {
                return {{10ms, QByteArray("2;") + ((*states)[relay] ? '1' : '0') + ";\r"}};
            }
            if (command.startsWith("3;") && relay >= 0 && relay <= 7) {
                const bool on = fields.value(2) == "L";
                for (int r = 1; r <= 7; ++r) {
                    if (relay == 0 || r == relay) {
                        (*states)[r] = on;
                    }
                }
            }
            return {{10ms, "OK\r"}};
        });
    }

private:
    std::shared_ptr<std::array<std::atomic<bool>, 8>> states_ =
        std::make_shared<std::array<std::atomic<bool>, 8>>();
};

// Debian's user without files of its own, for a file that is not the test's user's.
constexpr uid_t kNobody = 65534;

QByteArray boardGroup(const QByteArray& more = {}) {
    return "[bancada]\nport = Com 7\n" + more;
}

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Run relayctl(const QStringList& arguments) {
    return runUnderWine(QStringLiteral("relayctl.exe"), arguments);
}

QJsonObject getJson(const QString& url) {
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(kWineStepMs);
    const QJsonObject object = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return object;
}

// mosquitto on 127.0.0.1 of the Linux side, without persistence; mosquitto_sub beside it.
class Broker {
public:
    Broker() : broker_(dir_, freePort()) {}
    ~Broker() {
        if (subscriber_.state() != QProcess::NotRunning) {
            subscriber_.kill();
            subscriber_.waitForFinished(kWineStepMs);
        }
    }

    bool start() {
        if (!broker_.start()) {
            return false;
        }
        subscriber_.start(
            QStringLiteral("mosquitto_sub"),
            {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
             QString::number(port()), QStringLiteral("-t"), QStringLiteral("relay-panel/#"),
             QStringLiteral("-F"), QStringLiteral("%r|%t|%p")});
        return subscriber_.waitForStarted(kWineStepMs);
    }
    quint16 port() const { return broker_.port(); }

    // Waits for "topic|payload" among the messages seen, retained or not.
    bool waitFor(const QByteArray& message) {
        const QDeadlineTimer deadline(kWineStepMs);
        while (!deadline.hasExpired()) {
            seen_ += subscriber_.readAllStandardOutput();
            for (const QByteArray& line : seen_.split('\n')) {
                if (line.mid(2) == message) {
                    return true;
                }
            }
            subscriber_.waitForReadyRead(100);
        }
        qWarning("not seen: %s; seen: %s", message.constData(), seen_.constData());
        return false;
    }

    bool publish(const QString& topic, const QString& payload) {
        return QProcess::execute(
                   QStringLiteral("mosquitto_pub"),
                   {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                    QString::number(port()), QStringLiteral("-q"), QStringLiteral("1"),
                    QStringLiteral("-t"), topic, QStringLiteral("-m"), payload}) == 0;
    }

private:
    QTemporaryDir dir_;
    relay::testing::MqttBroker broker_;
    QProcess subscriber_;
    QByteArray seen_;
};

// A program of the prefix kept running, and with it wine's service manager and services.
class WineSession {
public:
    WineSession() {
        keeper_.setProcessEnvironment(relay::testing::wineEnvironment());
        keeper_.start(QStringLiteral("wine"), {QStringLiteral("cmd.exe")});
        keeper_.waitForStarted(kWineStepMs);
    }
    ~WineSession() { end(); }

    // The console ends at the end of its input; the prefix's system with it.
    void end() {
        if (keeper_.state() != QProcess::NotRunning) {
            keeper_.closeWriteChannel();
            if (!keeper_.waitForFinished(kWineStepMs)) {
                keeper_.kill();
                keeper_.waitForFinished(kWineStepMs);
            }
        }
        QProcess::execute(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    }

private:
    QProcess keeper_;
};

Run sc(const QStringList& arguments) {
    return runUnderWine(QStringLiteral("sc"), arguments);
}

// A field of `sc query relayd`: "STATE" gives "RUNNING", "WIN32_EXIT_CODE" its number.
QString queried(const QString& field) {
    const Run run = sc({QStringLiteral("query"), QStringLiteral("relayd")});
    const QRegularExpression line(field + QStringLiteral("\\s*:\\s*(\\d+)\\s+(\\S*)"));
    const QRegularExpressionMatch match = line.match(QString::fromLocal8Bit(run.out));
    if (!match.hasMatch()) {
        return QStringLiteral("(no %1: %2)").arg(field, QString::fromLocal8Bit(run.out + run.err));
    }
    return field == u"STATE" ? match.captured(2) : match.captured(1);
}

// relayd.exe installed as the service "relayd" from a folder of its own, with the Qt DLLs
// and the TLS plugins beside it (links to the Qt for Windows), its file and its log there.
// The destructor stops and deletes the service.
class Service {
public:
    Service(const QByteArray& config, const QString& start) {
        QFile::copy(windowsProgram(QStringLiteral("relayd.exe")),
                    dir_.filePath(QStringLiteral("relayd.exe")));
        const QDir qt(relay::testing::qtBinFolder());
        for (const QString& dll : qt.entryList({QStringLiteral("*.dll")}, QDir::Files)) {
            QFile::link(qt.filePath(dll), dir_.filePath(dll));
        }
        QFile::link(qt.filePath(QStringLiteral("../plugins/tls")),
                    dir_.filePath(QStringLiteral("tls")));
        writeFile(dir_.filePath(QStringLiteral("relayd.conf")), config);
        const QString binPath = QStringLiteral("%1 --config %2")
                                    .arg(windowsPath(dir_.filePath(QStringLiteral("relayd.exe"))),
                                         windowsPath(dir_.filePath(QStringLiteral("relayd.conf"))));
        created_ = sc({QStringLiteral("create"), QStringLiteral("relayd"),
                       QStringLiteral("binPath="), binPath, QStringLiteral("start="), start});
    }
    ~Service() {
        sc({QStringLiteral("stop"), QStringLiteral("relayd")});
        sc({QStringLiteral("delete"), QStringLiteral("relayd")});
    }

    const Run& created() const { return created_; }
    bool rewrite(const QByteArray& config) {
        return writeFile(dir_.filePath(QStringLiteral("relayd.conf")), config);
    }
    QByteArray log() const { return readFile(dir_.filePath(QStringLiteral("relayd.log"))); }
    bool logs(const QByteArray& text) const {
        const QDeadlineTimer deadline(kWineStepMs);
        while (!log().contains(text)) {
            if (deadline.hasExpired()) {
                qWarning("the service's log lacks \"%s\": %s", text.constData(), log().constData());
                return false;
            }
            QTest::qWait(100);
        }
        return true;
    }
    QString address() const {
        return QStringLiteral("http://127.0.0.1:%1")
            .arg(relay::testing::listeningPort(log()).value_or(0));
    }

private:
    QTemporaryDir dir_;
    Run created_;
};

}  // namespace

class WineRelaydTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void relayctlRunsThroughRelaydExe();
    void lostBoardIsOpenedAgain();
    void ctrlCEndsByTheCleanStop();
    void mqttReachesTheBoard();
    void tokenFileIsTakenOnlyWhenOthersCannotReachIt_data();
    void tokenFileIsTakenOnlyWhenOthersCannotReachIt();

    void serviceStartsServesStopsAndIsDeleted();
    void serviceStoppedAtOnceEndsWithoutError();
    void serviceEndsWithItsFilesStatus_data();
    void serviceEndsWithItsFilesStatus();
    void automaticServiceRunsWhenTheSystemStarts();
};

void WineRelaydTest::initTestCase() {
    if (qEnvironmentVariableIsEmpty("RELAY_WINDOWS_BUILD")) {
        QSKIP("RELAY_WINDOWS_BUILD names no Windows build (scripts/test-windows.sh sets it)");
    }
    for (const char* program : {"relayd.exe", "relayctl.exe", "service_control.exe"}) {
        QVERIFY2(QFile::exists(windowsProgram(QString::fromLatin1(program))), program);
    }
    QVERIFY2(QDir(qEnvironmentVariable("WINEPREFIX")).exists(QStringLiteral("dosdevices")),
             "WINEPREFIX names no wine prefix");
    QVERIFY2(QFile::exists(relay::testing::qtBinFolder() + QStringLiteral("/Qt6Core.dll")),
             "WINEPATH names no folder of Qt DLLs");
    QProcess::execute(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    // A service left by an earlier run that was cut short.
    sc({QStringLiteral("stop"), QStringLiteral("relayd")});
    sc({QStringLiteral("delete"), QStringLiteral("relayd")});
}

// Each row's actions through relayd.exe's queue, the board hearing exactly their commands
// (read-back off, so that nothing else goes out), in one run of relayd.exe.
void WineRelaydTest::relayctlRunsThroughRelaydExe() {
    PtyBoard board;
    SwitchBoard states(board);
    ComLink com7(7, board.slavePath());
    ConsoleRelayd relayd(boardGroup("read_back = false\n"));
    QVERIFY(relayd.start());
    QVERIFY(relayd.waitToSay("placa bancada aberta"));

    const QJsonArray boards =
        getJson(relayd.address() + QStringLiteral("/api/boards"))["boards"].toArray();
    QCOMPARE(boards.size(), 1);
    QCOMPARE(boards[0]["port"].toString(), QStringLiteral("COM7"));
    QCOMPARE(boards[0]["open"].toBool(), true);

    struct Row {
        const char* what;
        QStringList actions;
        int status;
        QByteArray sent;
        QString said;
    };
    const QList<Row> rows = {
        {"switches and a reading",
         {"on", "2", "--ms", "300", "on", "4", "off", "2", "state", "2", "4"},
         0,
         "3;2;L;300;\r3;4;L;0;\r3;2;D;\r2;2;\r2;4;\r",
         "Relé 4: Ligado"},
        {"all relays, then Estado",
         {"off", "all", "state"},
         0,
         "3;0;D;\r2;1;\r2;2;\r2;3;\r2;4;\r2;5;\r2;6;\r2;7;\r",
         "Relé 7: Desligado"},
        {"power-up state", {"power-up", "on"}, 0, "1;1;2;\r", "power-up on"},
        {"a board relayd does not serve", {"--board", "outra", "state", "1"}, 2, "", "outra"},
        {"a free line, which the API does not send", {"send", "2;1;"}, 2, "", "send"},
    };
    for (const Row& row : rows) {
        const qsizetype before = board.received().size();
        QStringList arguments = {"--server", relayd.address()};
        if (!row.actions.contains(u"--board"_qs)) {
            arguments << "--board"
                      << "bancada";
        }
        const Run run = relayctl(arguments + row.actions);
        const QByteArray output = run.out + run.err;
        QVERIFY2(run.status == row.status, qPrintable(QStringLiteral("%1: status %2: %3")
                                                          .arg(row.what)
                                                          .arg(run.status)
                                                          .arg(QString::fromUtf8(output))));
        QVERIFY2(output.contains(row.said.toUtf8()),
                 qPrintable(QStringLiteral("%1: %2").arg(row.what, QString::fromUtf8(output))));
        QVERIFY2(board.received().mid(before) == row.sent,
                 qPrintable(QStringLiteral("%1: the board heard \"%2\"")
                                .arg(row.what, QString::fromLatin1(board.received().mid(before)))));
    }
}

// wine signals no comm events: the line's poll finds the bytes, and a hung-up device ends
// the board's line, which is opened again once COM7 leads to a board.
void WineRelaydTest::lostBoardIsOpenedAgain() {
    auto board = std::make_unique<PtyBoard>();
    SwitchBoard states(*board);
    ComLink com7(7, board->slavePath());
    ConsoleRelayd relayd(boardGroup("read_back = false\npoll_ms = 200\n"));
    QVERIFY(relayd.start());
    QVERIFY(relayd.waitToSay("placa bancada aberta"));
    QVERIFY(board->waitForCommands(7, std::chrono::milliseconds(kWineStepMs)));

    board->hangUp();
    QVERIFY(relayd.waitToSay("placa bancada fora: "));
    board = std::make_unique<PtyBoard>();
    SwitchBoard again(*board);
    QVERIFY(com7.linkTo(board->slavePath()));
    // The reopening's backoff starts at 1 s.
    QVERIFY(board->waitForCommands(1, std::chrono::milliseconds(kWineStepMs)));
    const Run run = relayctl({"--server", relayd.address(), "--board", "bancada", "on", "6"});
    QCOMPARE(run.status, 0);
    QVERIFY2(board->received().contains("3;6;L;0;\r"), board->received().constData());
    QVERIFY(relayd.waitToSay("placa bancada aberta", 2));
}

void WineRelaydTest::ctrlCEndsByTheCleanStop() {
    PtyBoard board;
    SwitchBoard states(board);
    ComLink com7(7, board.slavePath());
    ConsoleRelayd relayd(boardGroup());
    QVERIFY(relayd.start());
    QVERIFY(relayd.waitToSay("placa bancada aberta"));
    QCOMPARE(relayd.interrupt(), 0);
    // Standard error in text mode: the C library writes each line end as CRLF.
    QVERIFY2(relayd.said().endsWith("relayd: encerrado\r\n"), relayd.said().constData());
}

// mosquitto's client library inside relayd.exe, on Qt's event loop, against a broker of the
// Linux side: a set reaches the board, and the state read back is published.
void WineRelaydTest::mqttReachesTheBoard() {
    if (QStandardPaths::findExecutable(QStringLiteral("mosquitto")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("mosquitto_pub")).isEmpty()) {
        QSKIP("mosquitto is not installed (Debian: mosquitto and mosquitto-clients)");
    }
    Broker broker;
    QVERIFY(broker.start());
    PtyBoard board;
    SwitchBoard states(board);
    ComLink com7(7, board.slavePath());
    ConsoleRelayd relayd(
        QStringLiteral("[mqtt]\nhost = 127.0.0.1\nport = %1\n").arg(broker.port()).toUtf8() +
        boardGroup());
    QVERIFY(relayd.start());
    QVERIFY(broker.waitFor("relay-panel/bancada/availability|online"));
    QVERIFY(broker.waitFor("relay-panel/bancada/relay/4/state|OFF"));

    QVERIFY(
        broker.publish(QStringLiteral("relay-panel/bancada/relay/4/set"), QStringLiteral("ON")));
    QVERIFY(broker.waitFor("relay-panel/bancada/relay/4/state|ON"));
    QVERIFY2(board.received().contains("3;4;L;0;\r2;4;\r"), board.received().constData());
}

void WineRelaydTest::tokenFileIsTakenOnlyWhenOthersCannotReachIt_data() {
    QTest::addColumn<QFile::Permissions>("permissions");
    QTest::addColumn<bool>("anotherUsers");  // owned by another Linux user
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    using P = QFile::Permission;
    QTest::newRow("the owner's alone")
        << QFile::Permissions(P::ReadOwner | P::WriteOwner) << false << 0 << "configuração válida";
    QTest::newRow("read only, the owner's")
        << QFile::Permissions(P::ReadOwner) << false << 0 << "configuração válida";
    QTest::newRow("others may read")
        << QFile::Permissions(P::ReadOwner | P::WriteOwner | P::ReadOther) << false << 1
        << "pode ser lido por outros além do dono, do SYSTEM e dos Administradores; use icacls";
    QTest::newRow("others may write")
        << QFile::Permissions(P::ReadOwner | P::WriteOwner | P::WriteOther) << false << 1
        << "pode ser lido por outros";
    QTest::newRow("another user's") << QFile::Permissions(P::ReadOwner | P::WriteOwner) << true << 1
                                    << "pertence a outro usuário: o relayd só aceita um "
                                       "arquivo do usuário com que ele roda; use takeown";
}

// What stands for mode 0600 on Windows is the file's access list; wine makes one from the
// Linux file's mode (the owner's bits and the others', not the group's). Its owner is
// relayd.exe's user for a file of the Linux user wine runs as, and Anonymous Logon, which
// is no one relayd trusts, for anyone else's.
void WineRelaydTest::tokenFileIsTakenOnlyWhenOthersCannotReachIt() {
    QFETCH(QFile::Permissions, permissions);
    QFETCH(bool, anotherUsers);
    QFETCH(int, status);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString token = dir.filePath(QStringLiteral("relayd.token"));
    QVERIFY(writeFile(token, "s3cr3t\n"));
    QVERIFY(QFile::setPermissions(token, permissions));
    if (anotherUsers && ::chown(QFile::encodeName(token).constData(), kNobody, -1) != 0) {
        QSKIP("only root can give the file to another user (chown)");
    }
    const QString config = dir.filePath(QStringLiteral("relayd.conf"));
    QVERIFY(writeFile(config, "[server]\nlisten = 0.0.0.0\ntoken_file = " +
                                  windowsPath(token).toUtf8() + '\n' + boardGroup()));
    const Run run = runUnderWine(QStringLiteral("relayd.exe"),
                                 {"--check-config", "--config", windowsPath(config)});
    QCOMPARE(run.status, status);
    QVERIFY2((run.out + run.err).contains(said.toUtf8()), (run.out + run.err).constData());
}

void WineRelaydTest::serviceStartsServesStopsAndIsDeleted() {
    PtyBoard board;
    SwitchBoard states(board);
    ComLink com7(7, board.slavePath());
    WineSession session;
    Service service("[server]\nport = 0\n" + boardGroup("read_back = false\n"),
                    QStringLiteral("demand"));
    QCOMPARE(service.created().status, 0);
    QCOMPARE(queried(QStringLiteral("STATE")), QStringLiteral("STOPPED"));

    QCOMPARE(sc({"start", "relayd"}).status, 0);
    QVERIFY(service.logs("placa bancada aberta"));
    QCOMPARE(queried(QStringLiteral("STATE")), QStringLiteral("RUNNING"));
    QVERIFY(service.log().contains("relayd: iniciado como serviço"));
    const Run run = relayctl({"--server", service.address(), "--board", "bancada", "state", "5"});
    QCOMPARE(run.status, 0);
    QCOMPARE(board.received(), QByteArray("2;5;\r"));

    // "Parameters changed": the file read again, as SIGHUP does on Linux.
    QVERIFY(service.rewrite("[server]\nport = 0\n" + boardGroup("read_back = false\n") +
                            "[outra]\nport = Com 8\n"));
    const Run control =
        runUnderWine(QStringLiteral("service_control.exe"), {"relayd", "paramchange"});
    QVERIFY2(control.status == 0, control.err.constData());
    QVERIFY(service.logs("configuração lida de novo: 2 placa(s)"));
    QCOMPARE(queried(QStringLiteral("STATE")), QStringLiteral("RUNNING"));

    QCOMPARE(sc({"stop", "relayd"}).status, 0);
    QVERIFY(service.logs("relayd: encerrado"));
    QTRY_COMPARE_WITH_TIMEOUT(queried(QStringLiteral("STATE")), QStringLiteral("STOPPED"),
                              kWineStepMs);
    QCOMPARE(queried(QStringLiteral("WIN32_EXIT_CODE")), QStringLiteral("0"));

    QCOMPARE(sc({"delete", "relayd"}).status, 0);
    QVERIFY(sc({"query", "relayd"}).status != 0);
}

// A stop sent as soon as the start returns, while relayd.exe is still starting up (before it
// watches for stops, its board not open yet): the service still ends by its clean stop, and
// the service manager keeps STOPPED without error, not a process that ended unannounced.
void WineRelaydTest::serviceStoppedAtOnceEndsWithoutError() {
    PtyBoard board;
    SwitchBoard states(board);
    ComLink com7(7, board.slavePath());
    WineSession session;
    Service service("[server]\nport = 0\n" + boardGroup(), QStringLiteral("demand"));
    QCOMPARE(service.created().status, 0);

    const Run control =
        runUnderWine(QStringLiteral("service_control.exe"), {"relayd", "start-stop"});
    QVERIFY2(control.status == 0, control.err.constData());
    QVERIFY(service.logs("relayd: encerrado"));
    QTRY_COMPARE_WITH_TIMEOUT(queried(QStringLiteral("STATE")), QStringLiteral("STOPPED"),
                              kWineStepMs);
    QCOMPARE(queried(QStringLiteral("WIN32_EXIT_CODE")), QStringLiteral("0"));
}

void WineRelaydTest::serviceEndsWithItsFilesStatus_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("win32ExitCode");  // 1066: the service's own code says why
    QTest::addColumn<QByteArray>("logged");

    QTest::newRow("no board yet: stopped without error")
        << QByteArray("[server]\nport = 0\n# [bancada]\n# port = Com 1\n") << "0"
        << QByteArray("o serviço para sem erro até que");
    QTest::newRow("an error in the file")
        << QByteArray("[server]\nport = 0\n[bancada]\nrate = 9600\n") << "1066"
        << QByteArray("a placa [bancada] não tem port");
}

// Started, it reads its file, logs why it cannot serve and stops on its own.
void WineRelaydTest::serviceEndsWithItsFilesStatus() {
    QFETCH(QByteArray, config);
    QFETCH(QString, win32ExitCode);
    QFETCH(QByteArray, logged);
    WineSession session;
    Service service(config, QStringLiteral("auto"));
    QCOMPARE(service.created().status, 0);
    sc({"start", "relayd"});
    QVERIFY(service.logs(logged));
    QTRY_COMPARE_WITH_TIMEOUT(queried(QStringLiteral("STATE")), QStringLiteral("STOPPED"),
                              kWineStepMs);
    QCOMPARE(queried(QStringLiteral("WIN32_EXIT_CODE")), win32ExitCode);
}

// "Started at boot": wine's service manager starts the services set to start automatically
// when the prefix's system starts, which is when a program starts there with none running.
void WineRelaydTest::automaticServiceRunsWhenTheSystemStarts() {
    PtyBoard board;
    SwitchBoard states(board);
    ComLink com7(7, board.slavePath());
    auto session = std::make_unique<WineSession>();
    Service service("[server]\nport = 0\n" + boardGroup("read_back = false\n"),
                    QStringLiteral("auto"));
    QCOMPARE(service.created().status, 0);
    QCOMPARE(queried(QStringLiteral("STATE")), QStringLiteral("STOPPED"));
    session->end();
    QVERIFY(!service.log().contains("iniciado"));

    session = std::make_unique<WineSession>();
    QVERIFY(service.logs("placa bancada aberta"));
    QCOMPARE(queried(QStringLiteral("STATE")), QStringLiteral("RUNNING"));
    const Run run = relayctl({"--server", service.address(), "--board", "bancada", "on", "1"});
    QCOMPARE(run.status, 0);
    QCOMPARE(board.received(), QByteArray("3;1;L;0;\r"));
}

QTEST_GUILESS_MAIN(WineRelaydTest)
#include "wine_relayd_test.moc"
