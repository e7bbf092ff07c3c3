// Boards served over the network by the real ser2net, started by each test on 127.0.0.1 with
// a configuration of its own: the simulated board program (what it heard is read from its
// --heard record) or a board played by the test on a pseudo-terminal, reached through
// rfc2217:// and tcp:// by the port component, relayctl and the window. A relay in the test
// that holds every byte 80 ms each way stands for a slow network.
//
// Checks are of order and safe bounds: a reply over a round trip of 160 ms lands with its own
// command, a silent board's reply is empty no sooner than the reply wait.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "link/command_set.h"
#include "link/error.h"
#include "link/exchange.h"
#include "port/system_reply_timer.h"
#include "port/va_comm.h"
#include "support/delay_relay.h"
#include "support/network_addresses.h"
#include "support/program_run.h"
#include "support/ser2net_server.h"
#include "support/sim_process.h"
#include "tools/pty/pty_board.h"
#include "tools/waited-run/waited_run.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"

using namespace std::chrono_literals;
using relay::link::Error;
using relay::link::Exchange;
using relay::port::Parity;
using relay::port::StopBits;
using relay::pty::Answer;
using relay::pty::PtyBoard;
using relay::testing::DelayRelay;
using relay::testing::loopbackAddress;
using relay::testing::Scheme;
using relay::testing::Ser2netServer;
using relay::testing::SimProcess;

Q_DECLARE_METATYPE(Parity)
Q_DECLARE_METATYPE(StopBits)

namespace {

void addSchemeRows() {
    QTest::addColumn<Scheme>("scheme");
    QTest::newRow("rfc2217://") << Scheme::Rfc2217;
    QTest::newRow("tcp://") << Scheme::Tcp;
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The simulated board program, recording what it heard.
class SimBoard {
public:
    SimBoard() : sim_({QStringLiteral("--heard"), heardPath()}) {}

    QString path() const { return sim_.slavePath(); }
    QString heardPath() const { return folder_.filePath(QStringLiteral("heard")); }
    QByteArray heard() const { return contentsOf(heardPath()); }
    bool hears(const QByteArray& bytes) const {
        QElapsedTimer clock;
        clock.start();
        while (!heard().startsWith(bytes) && clock.elapsed() < 10000) {
            QTest::qWait(20);
        }
        return heard().startsWith(bytes);
    }
    // The board's line settings, as the server left them.
    termios attributes() const {
        termios line{};
        const int fd = ::open(path().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            tcgetattr(fd, &line);
            ::close(fd);
        }
        return line;
    }

private:
    QTemporaryDir folder_;
    SimProcess sim_;
};

// The port component opened on a typed address, an exchange over it, and its traffic log.
struct Rig {
    relay::port::TVaComm port;
    relay::port::SystemReplyTimer timer;
    Exchange exchange{port, timer};
    QList<QByteArray> log;

    Rig() {
        QObject::connect(&exchange, &Exchange::lineLogged,
                         [this](const QByteArray& line) { log.append(line); });
    }

    void choose(const QString& address, int rate = 9600, int dataBits = 8,
                StopBits stopBits = StopBits::One, Parity parity = Parity::None) {
        relay::testing::choosePort(port, address, {rate, dataBits, stopBits, parity});
    }

    QByteArray receivedLogged() const {
        QByteArray bytes;
        for (const QByteArray& line : log) {
            if (line.startsWith(Exchange::kReceivedPrefix)) {
                bytes += line.mid(4);
            }
        }
        return bytes;
    }
};

QString messageOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

// Every line of the command set, once.
QList<QByteArray> everyCommand() {
    using namespace relay::link;
    QList<QByteArray> commands;
    for (int relay = 1; relay <= kRelayCount; ++relay) {
        commands << switchOnCommand(relay, QString::number(relay * 100));
    }
    commands << switchOnCommand(kAllRelays, {});
    for (int relay = 1; relay <= kRelayCount; ++relay) {
        commands << switchOffCommand(relay) << stateQueryCommand(relay);
    }
    commands << switchOffCommand(kAllRelays) << powerUpCommand(PowerUpMode::RestoreLast)
             << powerUpCommand(PowerUpMode::AllOn) << powerUpCommand(PowerUpMode::AllOff);
    return commands;
}

speed_t outputSpeed(const termios& line) {
    return cfgetospeed(&line);
}

speed_t inputSpeed(const termios& line) {
    return cfgetispeed(&line);
}

speed_t speedOf(int rate) {
    switch (rate) {
        case 1200:
            return B1200;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

using Run = relay::testing::ProgramRun;

Run relayctl(const QStringList& arguments) {
    return relay::testing::runProgram(qEnvironmentVariable("RELAYCTL"), arguments, 30000);
}

void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

}  // namespace

Q_DECLARE_METATYPE(Scheme)

class NetworkPortTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void everyCommandArrivesByteForByte_data() { addSchemeRows(); }
    void everyCommandArrivesByteForByte();
    void rateAndFramingReachTheBoardsLine_data();
    void rateAndFramingReachTheBoardsLine();
    void rawTcpSendsNoSetting();
    void byte0xFFPassesBothWays_data() { addSchemeRows(); }
    void byte0xFFPassesBothWays();
    void serverStoppedMidReplyIsOneMessageAndOpensAgain_data() { addSchemeRows(); }
    void serverStoppedMidReplyIsOneMessageAndOpensAgain();
    void refusedConnectionNamesServerAndPort();
    void settingAnsweredWithAnotherValueFailsTheOpening();
    void closingDuringTheOpeningEndsIt();
    void openingLeavesTheLoopFreeAndEndsOnce_data();
    void openingLeavesTheLoopFreeAndEndsOnce();
    void deviceHeldThroughTheOtherAccepterIsNamedAtOpening();
    void slowRoundTripKeepsEachReplyWithItsQuery();
    void silentBoardGivesAnEmptyReplyAfterTheReplyWait();

    void relayctlDrivesTheBoardThroughSer2net_data();
    void relayctlDrivesTheBoardThroughSer2net();
    void panelDrivesTheBoardThroughSer2net_data() { addSchemeRows(); }
    void panelDrivesTheBoardThroughSer2net();
};

void NetworkPortTest::initTestCase() {
    if (Ser2netServer::program().isEmpty()) {
        QSKIP("ser2net is not installed (scripts/deps.sh installs it)");
    }
    relay::ui::setUpApplication(*qApp);
}

// Every line of the command set, each written as the exchange writes it, one after the
// other without waiting for the replies: what proves the path byte for byte is what the
// board heard, and each command's reply coming back in order. One exchange per command
// would add its 100 ms of silence each time and prove nothing more (the exchange over
// both schemes is shown by the tests below).
void NetworkPortTest::everyCommandArrivesByteForByte() {
    QFETCH(Scheme, scheme);
    SimBoard board;
    Ser2netServer server(board.path());
    QVERIFY2(server.start(), qPrintable(server.failure()));
    Rig rig;
    rig.choose(server.address(scheme));
    rig.port.Open();

    QByteArray sent;
    for (const QByteArray& command : everyCommand()) {
        rig.port.line().WriteText(command);
        sent += command;
    }
    QVERIFY(board.hears(sent));
    QCOMPARE(board.heard(), sent);
    QTRY_COMPARE_WITH_TIMEOUT(rig.receivedLogged().count('\r'), everyCommand().size(), 10000);
    // The state queries came after each relay was switched off.
    QVERIFY(rig.receivedLogged().contains("4;0;\r"));
}

void NetworkPortTest::rateAndFramingReachTheBoardsLine_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<StopBits>("stopBits");
    QTest::addColumn<Parity>("parity");
    QTest::addColumn<tcflag_t>("flags");  // under CSIZE | PARENB | PARODD | CSTOPB
    QTest::newRow("19200 8N1") << 19200 << 8 << StopBits::One << Parity::None << tcflag_t(CS8);
    QTest::newRow("1200 7E2") << 1200 << 7 << StopBits::Two << Parity::Even
                              << tcflag_t(CS7 | PARENB | CSTOPB);
    QTest::newRow("115200 8O1") << 115200 << 8 << StopBits::One << Parity::Odd
                                << tcflag_t(CS8 | PARENB | PARODD);
}

// The settings go over telnet and ser2net sets them on the board's pseudo-terminal. Recent
// kernels hold every pty at 8 data bits without parity whatever is set; there the framing
// is checked as far as the pty keeps it.
void NetworkPortTest::rateAndFramingReachTheBoardsLine() {
    QFETCH(int, rate);
    QFETCH(int, dataBits);
    QFETCH(StopBits, stopBits);
    QFETCH(Parity, parity);
    QFETCH(tcflag_t, flags);
    PtyBoard board;
    Ser2netServer server(board.slavePath());
    QVERIFY2(server.start(), qPrintable(server.failure()));
    Rig rig;
    rig.choose(server.rfc2217Address(), rate, dataBits, stopBits, parity);
    rig.port.Open();

    QCOMPARE(outputSpeed(board.attributes()), speedOf(rate));
    QCOMPARE(inputSpeed(board.attributes()), speedOf(rate));
    const tcflag_t mask = CSIZE | PARENB | PARODD | CSTOPB;
    tcflag_t kept = mask;
    for (tcflag_t flag : {tcflag_t(CSIZE), tcflag_t(PARENB), tcflag_t(PARODD), tcflag_t(CSTOPB)}) {
        if (!relay::pty::ptyKeeps(flags & flag, flag)) {
            kept &= ~flag;
        }
    }
    QCOMPARE(board.attributes().c_cflag & kept, flags & kept);
    QCOMPARE(board.attributes().c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(board.attributes().c_iflag & (IXON | IXOFF), tcflag_t(0));
}

// tcp:// is raw bytes: the server's own settings hold, whatever the panel's boxes say.
void NetworkPortTest::rawTcpSendsNoSetting() {
    PtyBoard board;
    Ser2netServer server(board.slavePath());
    QVERIFY2(server.start(), qPrintable(server.failure()));
    Rig rig;
    rig.choose(server.tcpAddress(), 19200);
    rig.port.Open();
    board.answerWith([](const QByteArray&) { return Answer{{0ms, "OK\r"}}; });
    QCOMPARE(relay::testing::transactWaiting(rig.exchange, "2;1;\r").reply, QByteArray("OK\r"));
    QCOMPARE(outputSpeed(board.attributes()), speed_t(B9600));
    QCOMPARE(board.received(), QByteArray("2;1;\r"));
}

void NetworkPortTest::byte0xFFPassesBothWays() {
    QFETCH(Scheme, scheme);
    PtyBoard board;
    Ser2netServer server(board.slavePath());
    QVERIFY2(server.start(), qPrintable(server.failure()));
    Rig rig;
    rig.choose(server.address(scheme));
    rig.port.Open();
    const QByteArray reply("\xFF;\xFF\xFF;\r");
    board.answerWith([reply](const QByteArray&) { return Answer{{0ms, reply}}; });

    const QByteArray command("3;\xFF;\r");
    QCOMPARE(relay::testing::transactWaiting(rig.exchange, command).reply, reply);
    QCOMPARE(board.received(), command);
    QCOMPARE(rig.log, (QList<QByteArray>{"[>] " + command, "[<] " + reply}));
}

// ser2net stopped (a service stop) while a reply is coming in: the bytes that came are
// logged, the wait ends with one message naming the server and its port, the port is
// closed, and once the server runs again "Abrir" opens it. The reply trickles in for a
// second, a byte every 10 ms (90 ms inside the silence that ends a reply), and the server
// stops 300 ms into it: the stop comes during the reply, with 700 ms to spare.
void NetworkPortTest::serverStoppedMidReplyIsOneMessageAndOpensAgain() {
    QFETCH(Scheme, scheme);
    constexpr qsizetype kTricklePieces = 100;
    PtyBoard board;
    Ser2netServer server(board.slavePath());
    QVERIFY2(server.start(), qPrintable(server.failure()));
    Rig rig;
    rig.choose(server.address(scheme));
    rig.port.Open();
    QSignalSpy lost(&rig.port, &relay::link::LineSource::Lost);
    board.answerWith([](const QByteArray&) { return Answer(kTricklePieces, {10ms, "x"}); });
    QTimer::singleShot(300ms, this, [&server] { server.stop(); });
    const QString message =
        messageOf([&] { relay::testing::transactWaiting(rig.exchange, "2;1;\r"); });

    const QString address = server.address(scheme);
    const QString port = address.section(u':', -1);
    QVERIFY2(message.startsWith(
                 QStringLiteral("A porta %1 (servidor 127.0.0.1, porta TCP %2) foi fechada: ")
                     .arg(address, port)),
             qPrintable(message));
    QVERIFY(!rig.port.Active());
    const QByteArray came = rig.receivedLogged();
    QVERIFY2(!came.isEmpty() && came == QByteArray(came.size(), 'x'), came.constData());

    // The rest of the trickle waits in the pty once the board has written it (what ser2net
    // had read when it stopped is gone) and comes as bytes of their own or at the start of
    // the next reply, as they happen to come; then the board's answer.
    QTRY_COMPARE_WITH_TIMEOUT(board.piecesSentNs().size(), kTricklePieces, 30000);
    QVERIFY2(server.start(), qPrintable(server.failure()));
    board.answerWith([](const QByteArray&) { return Answer{{0ms, "OK\r"}}; });
    rig.port.Open();
    const QByteArray reply = relay::testing::transactWaiting(rig.exchange, "2;1;\r").reply;
    QVERIFY2(reply.endsWith("OK\r") && reply.chopped(3) == QByteArray(reply.size() - 3, 'x'),
             reply.constData());
    // Still the one message: the stopped connection gave no second notice while the opening
    // and the exchange ran the event loop.
    QCOMPARE(lost.size(), 1);
}

void NetworkPortTest::refusedConnectionNamesServerAndPort() {
    PtyBoard board;
    Ser2netServer server(board.slavePath());
    Rig rig;
    rig.choose(server.rfc2217Address());
    const QString message = messageOf([&] { rig.port.Open(); });
    const QString port = server.rfc2217Address().section(u':', -1);
    QVERIFY2(message.startsWith(QStringLiteral("Não foi possível abrir a porta %1 (servidor "
                                               "127.0.0.1, porta TCP %2): o servidor recusou a "
                                               "conexão")
                                    .arg(server.rfc2217Address(), port)),
             qPrintable(message));
    QVERIFY(message.endsWith(u'.'));
    QVERIFY(!rig.port.Active());

    QVERIFY2(server.start(), qPrintable(server.failure()));
    rig.port.Open();
    QVERIFY(rig.port.Active());
}

// A server that holds its port at 9600 whatever is asked (played here, since ser2net sets
// what it is asked): the opening fails naming the setting and the value it answered.
void NetworkPortTest::settingAnsweredWithAnotherValueFailsTheOpening() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    connect(&server, &QTcpServer::newConnection, this, [&server] {
        QTcpSocket* client = server.nextPendingConnection();
        const auto sub = [](char code, const QByteArray& value) {
            return QByteArray("\xFF\xFA\x2C") + code + value + QByteArray("\xFF\xF0");
        };
        client->write(QByteArray("\xFF\xFD\x2C") + sub(105, "\x01") +
                      sub(101, QByteArray("\0\0\x25\x80", 4)) + sub(102, "\x08"));
    });
    Rig rig;
    rig.choose(loopbackAddress(Scheme::Rfc2217, server.serverPort()), 19200);
    const QString message = messageOf([&] { rig.port.Open(); });
    QCOMPARE(message, QStringLiteral("Não foi possível abrir a porta rfc2217://127.0.0.1:%1 "
                                     "(servidor 127.0.0.1, porta TCP %1): o servidor não aceita "
                                     "a taxa de dados 19200 (respondeu a taxa de dados 9600).")
                          .arg(server.serverPort()));
    QVERIFY(!rig.port.Active());
}

// A server that takes the connection and never answers the telnet negotiation (a raw port
// given as rfc2217://) holds the opening for its time limit; closing (the window closing)
// ends it at once.
void NetworkPortTest::closingDuringTheOpeningEndsIt() {
    PtyBoard board;
    Ser2netServer server(board.slavePath());
    QVERIFY2(server.start(), qPrintable(server.failure()));
    Rig rig;
    rig.choose(loopbackAddress(Scheme::Rfc2217, server.tcpPort()));
    QTimer::singleShot(200ms, this, [&rig] { rig.port.Close(); });
    QElapsedTimer clock;
    clock.start();
    const QString message = messageOf([&] { rig.port.Open(); });
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY2(message.endsWith(QStringLiteral(": a abertura foi interrompida.")),
             qPrintable(message));
    QVERIFY(!rig.port.Active());
}

void NetworkPortTest::openingLeavesTheLoopFreeAndEndsOnce_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("opened") << "opened";
    QTest::newRow("refused") << "refused";
    QTest::newRow("closed while the server stays silent") << "closed";
}

// BeginOpen() returns before the server has answered, with the port opening; OpenEnded comes
// once, from the event loop, with the opening's failure or none.
void NetworkPortTest::openingLeavesTheLoopFreeAndEndsOnce() {
    QFETCH(QString, ending);
    PtyBoard board;
    board.answerWith([](const QByteArray&) { return Answer{{0ms, "OK\r"}}; });
    Ser2netServer server(board.slavePath());
    if (ending != "refused") {
        QVERIFY2(server.start(), qPrintable(server.failure()));
    }
    Rig rig;
    // A raw port given as rfc2217:// takes the connection and never negotiates.
    rig.choose(ending == "closed" ? loopbackAddress(Scheme::Rfc2217, server.tcpPort())
                                  : server.rfc2217Address());
    QSignalSpy ended(&rig.port, &relay::port::TVaComm::OpenEnded);
    rig.port.BeginOpen();
    QVERIFY(rig.port.Opening());
    QCOMPARE(ended.size(), 0);
    if (ending == "closed") {
        QTimer::singleShot(200ms, &rig.port, [&rig] { rig.port.Close(); });
    }
    QVERIFY(ended.wait(5000));
    QCoreApplication::processEvents();
    QCOMPARE(ended.size(), 1);
    const QString failure = ended.at(0).at(0).toString();
    QVERIFY(!rig.port.Opening());
    QCOMPARE(rig.port.Active(), ending == "opened");
    if (ending == "opened") {
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(relay::testing::transactWaiting(rig.exchange, "2;1;\r").reply, "OK\r");
    } else if (ending == "refused") {
        QVERIFY2(failure.contains(QStringLiteral("o servidor recusou a conexão")),
                 qPrintable(failure));
    } else {
        QVERIFY2(failure.endsWith(QStringLiteral(": a abertura foi interrompida.")),
                 qPrintable(failure));
    }
}

// ser2net serves a device to one client at a time: through its other accepter it takes the
// connection, says why it turns it away, and closes it. The opening fails with its words.
void NetworkPortTest::deviceHeldThroughTheOtherAccepterIsNamedAtOpening() {
    PtyBoard board;
    Ser2netServer server(board.slavePath());
    QVERIFY2(server.start(), qPrintable(server.failure()));
    Rig holder;
    holder.choose(server.tcpAddress());
    holder.port.Open();
    board.answerWith([](const QByteArray&) { return Answer{{0ms, "OK\r"}}; });
    QCOMPARE(relay::testing::transactWaiting(holder.exchange, "2;1;\r").reply, QByteArray("OK\r"));

    Rig second;
    second.choose(server.rfc2217Address());
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QIODevice")));
    const QString message = messageOf([&] { second.port.Open(); });
    QVERIFY2(message.contains(QStringLiteral(
                 "o servidor encerrou a conexão, dizendo \"Port's device already in use\"")),
             qPrintable(message));
    QVERIFY(!second.port.Active());
    QVERIFY(holder.port.Active());
}

// A round trip of 160 ms is longer than the 100 ms of silence: with a reply wait each state
// query gets its own reply (the relay switched on and those beside it); without it (wait=0, the
// serial rule) the first query's reply is empty and its bytes come after it, before the next
// query's. The margins are wide, since on a loaded machine the board, ser2net and the relay may
// each be held up for a while: the wait is 5 s, far above the round trip, and the serial rule is
// shown over 500 ms each way, a round trip of ten times the silence. Where the late bytes land (as
// bytes no command waited for, or at the start of the next reply) depends on when they come; their
// order does not.
void NetworkPortTest::slowRoundTripKeepsEachReplyWithItsQuery() {
    SimBoard board;
    Ser2netServer server(board.path());
    QVERIFY2(server.start(), qPrintable(server.failure()));
    {
        DelayRelay slowNetwork(server.tcpPort(), 80ms);
        Rig rig;
        rig.choose(loopbackAddress(Scheme::Tcp, slowNetwork.port(), QStringLiteral("?wait=5000")));
        rig.port.Open();
        relay::testing::transactWaiting(rig.exchange,
                                        relay::link::switchOnCommand(3, QStringLiteral("0")));
        for (int relay = 2; relay <= 4; ++relay) {
            const QByteArray reply =
                relay::testing::transactWaiting(rig.exchange, relay::link::stateQueryCommand(relay))
                    .reply;
            QCOMPARE(reply, QByteArray::number(relay) + (relay == 3 ? ";1;\r" : ";0;\r"));
        }
        rig.port.Close();
    }
    // ser2net serves one client at a time: the first relay's connection is closed by now.
    DelayRelay slowerNetwork(server.tcpPort(), 500ms);
    Rig serialRule;
    serialRule.choose(
        loopbackAddress(Scheme::Tcp, slowerNetwork.port(), QStringLiteral("?wait=0")));
    serialRule.port.Open();
    QCOMPARE(relay::testing::transactWaiting(serialRule.exchange, relay::link::stateQueryCommand(1))
                 .reply,
             QByteArray());
    relay::testing::transactWaiting(serialRule.exchange, relay::link::stateQueryCommand(2));
    QTRY_VERIFY_WITH_TIMEOUT(serialRule.receivedLogged().size() >= 10, 20000);
    QCOMPARE(serialRule.receivedLogged(), QByteArray("1;0;\r2;0;\r"));
}

void NetworkPortTest::silentBoardGivesAnEmptyReplyAfterTheReplyWait() {
    PtyBoard board;
    Ser2netServer server(board.slavePath());
    QVERIFY2(server.start(), qPrintable(server.failure()));
    Rig rig;
    rig.choose(server.rfc2217Address() + QStringLiteral("?wait=400"));
    rig.port.Open();
    const relay::link::Transaction done = relay::testing::transactWaiting(rig.exchange, "2;1;\r");
    QCOMPARE(done.reply, QByteArray());
    QVERIFY(done.framedNs - done.sentNs >= 400'000'000);
    QVERIFY(done.framedNs - done.sentNs < 3'000'000'000);
}

void NetworkPortTest::relayctlDrivesTheBoardThroughSer2net_data() {
    addSchemeRows();
}

// relayctl end to end: through rfc2217:// at 19200, and through tcp:// over the slow
// network with its reply wait given on the command line.
void NetworkPortTest::relayctlDrivesTheBoardThroughSer2net() {
    QFETCH(Scheme, scheme);
    SimBoard board;
    Ser2netServer server(board.path());
    QVERIFY2(server.start(), qPrintable(server.failure()));
    DelayRelay slowNetwork(server.tcpPort(), 80ms);
    const QStringList port =
        scheme == Scheme::Rfc2217
            ? QStringList{"--port", server.rfc2217Address(), "--rate", "19200"}
            : QStringList{"--port", loopbackAddress(Scheme::Tcp, slowNetwork.port()), "--wait",
                          "1500"};
    const Run run = relayctl(port + QStringList{"on", "2", "state", "2", "7"});
    const QString out = QString::fromUtf8(run.out);
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY2(out.contains(QStringLiteral("Relé 2: Ligado")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("Relé 7: Desligado")), qPrintable(out));
    const QByteArray sent =
        "3;2;L;0;\r" + relay::link::stateQueryCommand(2) + relay::link::stateQueryCommand(7);
    QVERIFY(board.hears(sent));
    QCOMPARE(board.heard(), sent);
}

// The window: the address typed into "Número da Porta", "Abrir", a switch and "Estado".
void NetworkPortTest::panelDrivesTheBoardThroughSer2net() {
    QFETCH(Scheme, scheme);
    SimBoard board;
    Ser2netServer server(board.path());
    QVERIFY2(server.start(), qPrintable(server.failure()));
    relay::ui::TVaComm port;
    relay::port::SystemReplyTimer timer;
    relay::ui::TForm1 window(port, timer);
    relay::ui::Form1 = &window;
    QStringList messages;
    window.errorPresenter().replace([&messages](const QString& text) { messages << text; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.portNumberBox()->setEditText(server.address(scheme));
    window.rateBox()->setEditText(QStringLiteral("19200"));
    click(window.openButton());
    QTRY_VERIFY2_WITH_TIMEOUT(window.port().Active(), qPrintable(messages.join(u'\n')), 5000);
    click(window.switchOnButton(5));
    click(window.stateButton());
    // The clicks only queue their commands: all of them are answered once the exchange is
    // idle again.
    QTRY_VERIFY_WITH_TIMEOUT(window.exchange().idle(), 10'000);
    QCOMPARE(window.stateLabel(7)->text(), QStringLiteral("Desligado"));
    QCOMPARE(window.stateLabel(5)->text(), QStringLiteral("Ligado"));
    QCOMPARE(window.stateLabel(4)->text(), QStringLiteral("Desligado"));
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
    QVERIFY2(board.hears("3;5;L;"), board.heard().constData());
    QVERIFY(board.heard().contains(";\r2;1;\r2;2;\r"));
    const speed_t expected = scheme == Scheme::Rfc2217 ? B19200 : B9600;
    QCOMPARE(outputSpeed(board.attributes()), expected);
    click(window.closeButton());
    relay::ui::Form1 = nullptr;
}

QTEST_MAIN(NetworkPortTest)
#include "network_port_test.moc"
