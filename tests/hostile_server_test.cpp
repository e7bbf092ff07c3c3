// Network ports against servers that break the rules or are not what the address says,
// each a small server of the test's own on a thread of its own (support/hostile_server.h):
// streams that would grow the panel without bound, a server that floods requests and does
// not read, one that never speaks telnet, and the window's close or a termination signal
// during an opening. Checks are of bounds and order: a write that cannot
// go ends within its limit with the thread live meanwhile, memory held stays within its
// bound, a signal ends relayctl's opening well before the opening's own limit.

#include <signal.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "link/error.h"
#include "platform/termination_signals.h"
#include "port/network_line.h"
#include "port/port_line.h"
#include "port/system_reply_timer.h"
#include "port/va_comm.h"
#include "support/hostile_server.h"
#include "support/network_addresses.h"
#include "ui/Unit1.h"

using namespace std::chrono_literals;
using relay::link::Error;
using relay::link::WriteFailure;
using relay::port::NetworkLine;
using relay::port::PortLine;
using relay::port::TVaComm;
using relay::testing::HostileConnection;
using relay::testing::HostileServer;
using relay::testing::networkLine;
using relay::testing::Scheme;

namespace {

constexpr char kIac = char(255), kSb = char(250), kDo = char(253);
constexpr char kComPort = 44;

QByteArray bytes(std::initializer_list<char> list) {
    return QByteArray(list.begin(), qsizetype(list.size()));
}

// Sends `unit` again and again until the connection ends.
void flood(HostileConnection& connection, const QByteArray& unit) {
    const QByteArray chunk = unit.repeated(qMax<qsizetype>(1, 65536 / unit.size()));
    while (connection.send(chunk)) {
    }
}

QString messageOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

using Behaviour = HostileServer::Behaviour;

}  // namespace

class HostileServerTest : public QObject {
    Q_OBJECT

private slots:
    void endlessSubnegotiationFailsThePort_data();
    void endlessSubnegotiationFailsThePort();
    void serverThatFloodsAndDoesNotReadFailsTheWriteInTime_data();
    void serverThatFloodsAndDoesNotReadFailsTheWriteInTime();
    void boardBytesBeforeTheOpeningStayWithinTheBound();
    void rawServerGivenAsRfc2217IsNamedWithTheSchemeMeant();
    void windowClosedDuringAnOpeningClosesAtOnce_data();
    void windowClosedDuringAnOpeningClosesAtOnce();
    void signalEndsRelayctlsOpeningAtOnce_data();
    void signalEndsRelayctlsOpeningAtOnce();
};

// IAC SB 44 and then bytes without IAC SE: the port fails with a message, whether the
// stream breaks during the opening or once the port is open.
void HostileServerTest::endlessSubnegotiationFailsThePort_data() {
    QTest::addColumn<bool>("opened");
    QTest::newRow("during the opening") << false;
    QTest::newRow("once open") << true;
}

void HostileServerTest::endlessSubnegotiationFailsThePort() {
    QFETCH(bool, opened);
    // Once open: when the first command has come.
    HostileServer server([opened](HostileConnection& connection) {
        if (opened ? connection.agreeToRfc2217() : connection.send(bytes({kIac, kDo, kComPort}))) {
            while (opened && connection.going() && !connection.received().contains('\r')) {
                connection.read(50ms);
            }
            connection.send(bytes({kIac, kSb, kComPort, 1}));
            flood(connection, "1;1;\r");
        }
    });
    TVaComm port;
    relay::testing::choosePort(port, server.address(Scheme::Rfc2217));
    QSignalSpy lost(&port, &TVaComm::Lost);
    const QString failure = QStringLiteral("subnegociação telnet de mais de 256 bytes");
    if (!opened) {
        const QString message = messageOf([&] { port.Open(); });
        QVERIFY2(message.contains(failure), qPrintable(message));
        QVERIFY(message.startsWith(QStringLiteral("Não foi possível abrir a porta rfc2217://")));
        return;
    }
    port.Open();
    port.line().WriteText("2;1;\r");
    QVERIFY(lost.wait(10000));
    QCOMPARE(lost.size(), 1);
    const QString message = lost.first().first().toString();
    QVERIFY2(message.contains(failure), qPrintable(message));
    QVERIFY(!port.Active());
}

// A server that floods IAC DO 99 and reads nothing: the client answers once, and a command
// that cannot go fails within the write limit (or at once when the port is closed, at the
// first event the window thread runs during the program's own limit), the window thread
// running its events all the while.
void HostileServerTest::serverThatFloodsAndDoesNotReadFailsTheWriteInTime_data() {
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("told");
    QTest::newRow("the write limit")
        << false << 300 << QStringLiteral("o servidor não recebeu o comando em 0,3 s");
    QTest::newRow("closed during the write")
        << true << int(NetworkLine::kWriteLimit.count())
        << QStringLiteral("O envio do comando foi interrompido");
}

void HostileServerTest::serverThatFloodsAndDoesNotReadFailsTheWriteInTime() {
    QFETCH(bool, closed);
    QFETCH(int, limitMs);
    QFETCH(QString, told);
    HostileServer server([](HostileConnection& connection) {
        if (connection.agreeToRfc2217()) {
            flood(connection, bytes({kIac, kDo, 99}));
        }
    });
    const auto line = networkLine(server.address(Scheme::Rfc2217),
                                  {NetworkLine::kOpenLimit, std::chrono::milliseconds(limitMs)});
    line->Open();
    QSignalSpy lost(line.get(), &relay::link::SerialLine::Lost);

    // Far more than the connection holds: the client's send buffer (4 MiB at most here) and
    // the hostile server's fixed receive buffer.
    const QByteArray command = QByteArray(16 << 20, '1') + '\r';
    int ticks = 0;
    qint64 closedAt = -1;
    QElapsedTimer clock;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
        if (++ticks == 1 && closed) {
            closedAt = clock.elapsed();
            line->Close();
        }
    });
    tick.start(50ms);
    clock.start();
    QString message;
    qsizetype handed = -1;
    try {
        line->WriteText(command);
    } catch (const WriteFailure& failure) {
        message = failure.message();
        handed = failure.handed();
    }
    const qint64 took = clock.elapsed();
    QVERIFY2(message.contains(told), qPrintable(message));
    QVERIFY(handed >= 0 && handed < command.size());
    // Bounds against a hang (the write used to wait for good), wide enough for a machine
    // whose cores are busy with the tests at a low priority. Making and escaping the
    // command alone takes seconds there (over a minute, beside the package's build), so a
    // close is timed from the moment it came, and only the write left to its limit from
    // the start.
    QVERIFY2(ticks >= 1, "the thread ran no event during the write");
    if (closed) {
        QVERIFY2(took - closedAt < 10000, qPrintable(QString::number(took - closedAt)));
    } else {
        QVERIFY2(took < 30000, qPrintable(QString::number(took)));
    }
    QVERIFY(!line->Active());
    // The line closed itself, which its owner must hear (the buttons, a service's reopening);
    // a close of the owner's own is no loss.
    QCOMPARE(lost.size(), closed ? 0 : 1);
}

// A server that sends the board's bytes before it completes the opening: what is held for
// the exchange keeps the most recent bytes, within the bound of the traffic log.
void HostileServerTest::boardBytesBeforeTheOpeningStayWithinTheBound() {
    const QByteArray tail("the most recent bytes\r");
    HostileServer server([&tail](HostileConnection& connection) {
        const QByteArray chunk(1 << 20, 'x');
        for (qsizetype sent = 0; sent < PortLine::kHeldBytes + (4 << 20); sent += chunk.size()) {
            if (!connection.send(chunk)) {
                return;
            }
        }
        if (connection.send(tail) && connection.agreeToRfc2217()) {
            connection.holdStill();
        }
    });
    // The flood before the opening takes its time on a loaded machine: the opening is given
    // longer than the program's limit, which is not what is tested here.
    const auto line = networkLine(server.address(Scheme::Rfc2217),
                                  {std::chrono::milliseconds(120000), NetworkLine::kWriteLimit});
    const QString message = messageOf([&] { line->Open(); });
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QVERIFY(line->ReadBufUsed() <= PortLine::kHeldBytes);
    QVERIFY(line->ReadBufUsed() >= tail.size());
    QByteArray held(line->ReadBufUsed(), '\0');
    QCOMPARE(line->ReadBuf(held.data(), int(held.size())), int(held.size()));
    QVERIFY(held.endsWith(tail));
}

// A raw accepter given as rfc2217://: it passes the client's negotiation to the board as
// bytes and never answers in telnet. The message says so and names the tcp:// address.
void HostileServerTest::rawServerGivenAsRfc2217IsNamedWithTheSchemeMeant() {
    HostileServer server([](HostileConnection& connection) {
        while (connection.going()) {
            connection.read(100ms);
        }
    });
    const auto line =
        networkLine(server.address(Scheme::Rfc2217), {500ms, NetworkLine::kWriteLimit});
    const QString message = messageOf([&] { line->Open(); });
    QVERIFY2(message.contains(QStringLiteral("o servidor não responde em telnet")),
             qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("use %1").arg(server.address(Scheme::Tcp))),
             qPrintable(message));
    // What the board behind such a server received: the telnet offers, first of all.
    QTRY_VERIFY(server.received().startsWith(bytes({kIac, char(251), 0})));
}

// The window closed while an opening waits for a server that says nothing, by the window's
// close or by a termination signal as the program wires it: the opening ends at once and
// no message is shown, so that no box holds up the closed window and the program ends.
void HostileServerTest::windowClosedDuringAnOpeningClosesAtOnce_data() {
    QTest::addColumn<int>("signal");  // 0: the window's own close
    QTest::newRow("the window closed") << 0;
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void HostileServerTest::windowClosedDuringAnOpeningClosesAtOnce() {
    QFETCH(int, signal);
    HostileServer server([](HostileConnection& connection) { connection.holdStill(); });
    relay::ui::TVaComm port;
    relay::port::SystemReplyTimer timer;
    relay::ui::TForm1 window(port, timer);
    relay::ui::Form1 = &window;
    QStringList messages;
    window.errorPresenter().replace([&messages](const QString& text) { messages << text; });
    relay::platform::TerminationSignals terminationSignals;
    connect(&terminationSignals, &relay::platform::TerminationSignals::signalled, &window,
            &QWidget::close);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.portNumberBox()->setEditText(server.address(Scheme::Rfc2217));

    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (!server.connected(0ms)) {
            return;
        }
        closer.stop();
        if (signal == 0) {
            window.close();
        } else {
            ::raise(signal);
        }
    });
    closer.start(20ms);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(window.openButton(), Qt::LeftButton, {},
                      window.openButton()->rect().center());
    QVERIFY(window.port().Opening());  // the click returned, the opening under way
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 4000);
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!closer.isActive());
    QVERIFY(!window.port().Opening());
    QVERIFY(!window.port().Active());
    QCoreApplication::processEvents();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
    relay::ui::Form1 = nullptr;
}

void HostileServerTest::signalEndsRelayctlsOpeningAtOnce_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

// A server that takes the connection and says nothing holds the opening for 5 s: a signal
// ends it at once, with the signal's status.
void HostileServerTest::signalEndsRelayctlsOpeningAtOnce() {
    QFETCH(int, signal);
    QFETCH(int, status);
    HostileServer server([](HostileConnection& connection) { connection.holdStill(); });
    QProcess relayctl;
    relayctl.start(qEnvironmentVariable("RELAYCTL"),
                   {QStringLiteral("--port"), server.address(Scheme::Rfc2217),
                    QStringLiteral("state"), QStringLiteral("1")});
    QVERIFY2(relayctl.waitForStarted(5000), qPrintable(relayctl.errorString()));
    QVERIFY(server.connected(10s));
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(relayctl.processId()), signal);
    QVERIFY(relayctl.waitForFinished(15000));
    QCOMPARE(relayctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relayctl.exitCode(), status);
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(QString::fromUtf8(relayctl.readAllStandardError()), QString());
}

QTEST_MAIN(HostileServerTest)
#include "hostile_server_test.moc"
