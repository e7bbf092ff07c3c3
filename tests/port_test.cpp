// The serial port component on real pseudo-terminals: the line settings as the tty shows
// them, what the system cannot give, naming devices, and failures while open.

#include <termios.h>
#include <QSignalSpy>
#include <QtTest>

#include "link/error.h"
#include "port/device_name.h"
#include "port/va_comm.h"
#include "support/line_speed.h"
#include "support/pty_board.h"

using relay::link::Error;
using relay::port::Parity;
using relay::port::StopBits;
using relay::port::TVaComm;
using relay::testing::lineSpeed;
using relay::testing::PtyBoard;

Q_DECLARE_METATYPE(Parity)
Q_DECLARE_METATYPE(StopBits)

namespace {

// Opens `port` and returns the error message, or an empty string when it opened.
QString openFailure(TVaComm& port) {
    try {
        port.Open();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

// A port on `board` with the given framing, not yet opened.
void configure(TVaComm& port, const PtyBoard& board, int rate, int dataBits, StopBits stopBits) {
    port.SetDeviceName(board.slavePath());
    port.SetUserBaudrate(rate);
    port.SetDatabits(dataBits);
    port.SetStopbits(stopBits);
}

}  // namespace

class PortTest : public QObject {
    Q_OBJECT

private slots:
    void settingsReachTheLine_data();
    void settingsReachTheLine();
    void refusesWhatTheSystemCannotGive_data();
    void refusesWhatTheSystemCannotGive();
    void portNumbersNameDevices();
    void namesTheDeviceThatCannotBeOpened();
    void refusesADeviceHeldByAnotherPort();
    void writesEveryByteAndRefusesWhenClosed();
    void hangUpIsReportedOnceAndTheComponentClosesItself();
};

void PortTest::settingsReachTheLine_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<StopBits>("stopBits");
    QTest::addColumn<Parity>("parity");
    QTest::addColumn<tcflag_t>("size");
    QTest::addColumn<tcflag_t>("parityFlags");
    QTest::addColumn<QString>("named");  // in the message, when the system refuses it
    const tcflag_t none = 0;
    const QString any;
    QTest::newRow("9600 8N1") << 9600 << 8 << StopBits::One << Parity::None << tcflag_t(CS8) << none
                              << any;
    QTest::newRow("1200 8N2") << 1200 << 8 << StopBits::Two << Parity::None << tcflag_t(CS8) << none
                              << any;
    QTest::newRow("typed rate outside the list")
        << 14400 << 8 << StopBits::One << Parity::None << tcflag_t(CS8) << none << any;
    QTest::newRow("7 data bits") << 9600 << 7 << StopBits::One << Parity::None << tcflag_t(CS7)
                                 << none << "7 bits de dados";
    QTest::newRow("6 data bits") << 115200 << 6 << StopBits::One << Parity::None << tcflag_t(CS6)
                                 << none << "6 bits de dados";
    QTest::newRow("5 data bits") << 19200 << 5 << StopBits::One << Parity::None << tcflag_t(CS5)
                                 << none << "5 bits de dados";
    QTest::newRow("even") << 9600 << 8 << StopBits::One << Parity::Even << tcflag_t(CS8)
                          << tcflag_t(PARENB) << "paridade par";
    QTest::newRow("odd") << 9600 << 8 << StopBits::One << Parity::Odd << tcflag_t(CS8)
                         << tcflag_t(PARENB | PARODD) << "paridade ímpar";
    QTest::newRow("mark") << 9600 << 8 << StopBits::One << Parity::Mark << tcflag_t(CS8)
                          << tcflag_t(PARENB | PARODD | CMSPAR) << "paridade marca";
    QTest::newRow("space") << 9600 << 8 << StopBits::One << Parity::Space << tcflag_t(CS8)
                           << tcflag_t(PARENB | CMSPAR) << "paridade espaço";
}

void PortTest::settingsReachTheLine() {
    QFETCH(int, rate);
    QFETCH(int, dataBits);
    QFETCH(StopBits, stopBits);
    QFETCH(Parity, parity);
    QFETCH(tcflag_t, size);
    QFETCH(tcflag_t, parityFlags);
    QFETCH(QString, named);
    const tcflag_t mask = CSIZE | PARENB | PARODD | CMSPAR;
    const bool systemGivesIt = relay::testing::ptyKeeps(size | parityFlags, mask);
    PtyBoard board;
    TVaComm port;
    configure(port, board, rate, dataBits, stopBits);
    port.SetParity(parity);
    const QString failure = openFailure(port);
    if (!systemGivesIt) {
        // Never another value in silence: the port stays closed and says what it refused.
        QVERIFY2(failure.contains(named), qPrintable(failure));
        QVERIFY(!port.Active());
        return;
    }
    QCOMPARE(failure, QString());

    const termios line = board.attributes();
    QCOMPARE(lineSpeed(board.slaveFd()), long(rate));
    QCOMPARE(line.c_cflag & CSIZE, size);
    QCOMPARE(line.c_cflag & (PARENB | PARODD | CMSPAR), parityFlags);
    QCOMPARE((line.c_cflag & CSTOPB) != 0, stopBits == StopBits::Two);
    QCOMPARE(line.c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(line.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));
}

void PortTest::refusesWhatTheSystemCannotGive_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<StopBits>("stopBits");
    QTest::addColumn<QString>("named");
    QTest::newRow("4 data bits") << 9600 << 4 << StopBits::One << "4 bits de dados";
    QTest::newRow("1.5 stop bits") << 9600 << 8 << StopBits::OneAndHalf << "1,5 bit de parada";
    QTest::newRow("rate 0") << 0 << 8 << StopBits::One << "taxa de dados 0";
    QTest::newRow("negative rate") << -1 << 8 << StopBits::One << "taxa de dados -1";
}

void PortTest::refusesWhatTheSystemCannotGive() {
    QFETCH(int, rate);
    QFETCH(int, dataBits);
    QFETCH(StopBits, stopBits);
    QFETCH(QString, named);
    PtyBoard board;
    TVaComm port;
    configure(port, board, rate, dataBits, stopBits);
    const QString message = openFailure(port);
    QVERIFY2(message.contains(named), qPrintable(message));
    QVERIFY2(message.contains(board.slavePath()), qPrintable(message));
    QVERIFY(!port.Active());

    // Nothing was left half-open: the same port opens once the setting is one it can give.
    configure(port, board, 9600, 8, StopBits::One);
    QCOMPARE(openFailure(port), QString());
}

void PortTest::portNumbersNameDevices() {
    PtyBoard board;
    qputenv("RELAY_PANEL_COM7", board.slavePath().toLocal8Bit());
    TVaComm port;
    port.SetPortNum(7);
    QCOMPARE(openFailure(port), QString());
    port.Close();
    qunsetenv("RELAY_PANEL_COM7");

    QCOMPARE(relay::port::deviceForPort(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(relay::port::deviceForPort(26), QStringLiteral("/dev/ttyS25"));
    QCOMPARE(relay::port::deviceForPort(0), QString());

    port.SetPortNum(0);
    QVERIFY(openFailure(port).contains(QStringLiteral("Nenhuma porta")));
}

void PortTest::namesTheDeviceThatCannotBeOpened() {
    qputenv("RELAY_PANEL_COM3", "/dev/no-such-relay-board");
    TVaComm port;
    port.SetPortNum(3);
    const QString message = openFailure(port);
    qunsetenv("RELAY_PANEL_COM3");
    QVERIFY2(message.contains(QStringLiteral("Com 3")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("/dev/no-such-relay-board")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("não existe")), qPrintable(message));
    QVERIFY(!port.Active());
}

void PortTest::refusesADeviceHeldByAnotherPort() {
    PtyBoard board;
    TVaComm first;
    TVaComm second;
    first.SetDeviceName(board.slavePath());
    second.SetDeviceName(board.slavePath());
    first.Open();
    const QString message = openFailure(second);
    QVERIFY2(message.contains(QStringLiteral("em uso")), qPrintable(message));
    QVERIFY(first.Active());
    QVERIFY(!second.Active());
}

void PortTest::writesEveryByteAndRefusesWhenClosed() {
    PtyBoard board;
    TVaComm port;
    port.SetDeviceName(board.slavePath());
    QVERIFY_THROWS_EXCEPTION(Error, port.WriteText("3;1;D;\r"));

    port.Open();
    const QByteArray text = "3;1;L;" + QByteArray(10000, '7') + ";\r";
    port.WriteText(text);
    QTRY_COMPARE(board.received(), text);

    port.Close();
    QVERIFY_THROWS_EXCEPTION(Error, port.WriteText("3;1;D;\r"));
    QCOMPARE(board.received(), text);
}

void PortTest::hangUpIsReportedOnceAndTheComponentClosesItself() {
    auto board = std::make_unique<PtyBoard>();
    TVaComm port;
    port.SetDeviceName(board->slavePath());
    port.Open();
    QSignalSpy lost(&port, &TVaComm::Lost);
    board->send("2;");
    QTRY_COMPARE(port.ReadBufUsed(), 2);
    board->hangUp();

    QTRY_COMPARE(lost.size(), 1);
    QVERIFY(!port.Active());
    QTest::qWait(100);
    QCOMPARE(lost.size(), 1);
    QCOMPARE(port.ReadBufUsed(), 2);  // what came before the failure still waits

    board = std::make_unique<PtyBoard>();
    port.SetDeviceName(board->slavePath());
    QCOMPARE(openFailure(port), QString());
}

QTEST_GUILESS_MAIN(PortTest)
#include "port_test.moc"
