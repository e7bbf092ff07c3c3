// Bytes through the serial port component and the exchange on real pseudo-terminals, when
// the line misbehaves: a device that stops taking bytes, a device that hung up before a
// write, and another program reading the same tty.

#include <fcntl.h>
#include <unistd.h>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <thread>

#include "link/error.h"
#include "link/exchange.h"
#include "platform/system_seams.h"
#include "port/local_serial_line.h"
#include "port/system_reply_timer.h"
#include "port/va_comm.h"
#include "tools/pty/pty_board.h"
#include "tools/waited-run/waited_run.h"

using relay::link::Error;
using relay::link::Exchange;
using relay::port::LocalSerialLine;
using relay::port::PortSettings;
using relay::port::TVaComm;
using relay::pty::PtyBoard;
using namespace std::chrono_literals;

namespace {

// The traffic log of an exchange and the failures it reported.
struct Traffic {
    QList<QByteArray> log;
    QStringList failures;

    void watch(Exchange& exchange) {
        QObject::connect(&exchange, &Exchange::lineLogged,
                         [this](const QByteArray& line) { log.append(line); });
        QObject::connect(&exchange, &Exchange::commandFailed,
                         [this](const QString& message) { failures.append(message); });
    }

    QList<QByteArray> linesWithPrefix(const char* prefix) const {
        QList<QByteArray> lines;
        for (const QByteArray& line : log) {
            if (line.startsWith(prefix)) {
                lines.append(line);
            }
        }
        return lines;
    }
};

// A port on the board's slave and an exchange over it.
struct Rig : Traffic {
    std::unique_ptr<PtyBoard> board = std::make_unique<PtyBoard>();
    TVaComm port;
    relay::port::SystemReplyTimer timer;
    Exchange exchange{port, timer};

    // The rate counts for the wait after a command: it begins once the command can have
    // left the line.
    explicit Rig(int rate = 115200) {
        port.SetDeviceName(board->slavePath());
        port.SetUserBaudrate(rate);
        port.Open();
        watch(exchange);
    }

    // Runs one command as a click does.
    void click(const QByteArray& command) { exchange.run(command); }
};

// The line the port component opens on the board's slave, made here with a write stall
// limit of the test's own: what happens at the limit is the same whatever its length, and
// the program's (a second and more) would only make the test wait.
struct StallRig : Traffic {
    PtyBoard board;
    LocalSerialLine line;
    relay::port::SystemReplyTimer timer;
    Exchange exchange{line, timer};

    explicit StallRig(std::chrono::milliseconds stallLimit)
        : line(board.slavePath(), QStringLiteral("porta %1").arg(board.slavePath()),
               PortSettings{115200}, LocalSerialLine::Limits{stallLimit}) {
        line.Open();
        watch(exchange);
    }

    void click(const QByteArray& command) { exchange.run(command); }
};

}  // namespace

class PortTrafficTest : public QObject {
    Q_OBJECT

private slots:
    void aLongCommandGoesOutWholeWhileTheLoopRuns();
    void aWriteTheDeviceStopsTakingFailsAndLogsWhatWent();
    void closingDuringAStuckWriteEndsItAtOnce();
    void aWriteToAHungUpDeviceFailsOnceAndClosesThePort();
    void anotherReaderOfTheLineIsNoLostDevice();
};

// A command far longer than the pty's buffers goes out as the board reads it, with the
// event loop running meanwhile (the window stays live): all of it arrives and is logged once.
void PortTrafficTest::aLongCommandGoesOutWholeWhileTheLoopRuns() {
    Rig rig(16'000'000);
    // 256 KiB: four times what a pty holds, and 0.16 s on the wire at 16 Mbit/s.
    const QByteArray command = "3;1;L;" + QByteArray(256 << 10, '7') + ";\r";
    int loopPasses = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&loopPasses] { ++loopPasses; });
    beat.start(0);
    rig.click(command);
    beat.stop();

    QVERIFY2(rig.failures.isEmpty(), qPrintable(rig.failures.join(u'\n')));
    QCOMPARE(rig.linesWithPrefix(Exchange::kSentPrefix), QList<QByteArray>{"[>] " + command});
    // The write has ended once the system holds the last bytes; the board's thread may not
    // have read them yet.
    QVERIFY(rig.board->waitForCommands(1, std::chrono::seconds(30)));
    QCOMPARE(rig.board->received(), command);
    QVERIFY(loopPasses > 0);
}

// The board stops reading, so a command longer than the pty's buffers stops halfway. Only
// the bytes the system took are logged, and nothing more goes out later: a command written
// next reaches the board right after them.
void PortTrafficTest::aWriteTheDeviceStopsTakingFailsAndLogsWhatWent() {
    StallRig rig(200ms);
    const QByteArray command = "3;1;L;" + QByteArray(4 << 20, '7') + ";\r";
    rig.board.setReading(false);
    rig.click(command);
    rig.board.setReading(true);

    QCOMPARE(rig.failures.size(), 1);
    QVERIFY2(rig.failures.first().contains(rig.board.slavePath()),
             qPrintable(rig.failures.first()));
    const QList<QByteArray> sent = rig.linesWithPrefix(Exchange::kSentPrefix);
    QCOMPARE(sent.size(), 1);
    const QByteArray handed = sent.first().mid(4);
    QVERIFY(!handed.isEmpty());
    QVERIFY(handed.size() < command.size());
    QVERIFY(command.startsWith(handed));
    QVERIFY(rig.linesWithPrefix(Exchange::kReceivedPrefix).isEmpty());  // no reply awaited
    QVERIFY(rig.line.Active());

    const QByteArray next = "2;7;\r";
    rig.line.WriteText(next);
    QTRY_VERIFY(rig.board.received().endsWith(next));
    const QByteArray before = rig.board.received().chopped(next.size());
    if (relay::platform::kPosixCalls) {
        QCOMPARE(before, handed);
    } else {
        // Qt's serial port can discard what it still holds only together with what the
        // system had queued: the log then names bytes that never left.
        QVERIFY(handed.startsWith(before));
    }
    QCOMPARE(rig.failures.size(), 1);
}

// "Fechar" (or the window closing) while a stuck command waits for room ends the write at
// once, without waiting for the stall to count as one.
void PortTrafficTest::closingDuringAStuckWriteEndsItAtOnce() {
    Rig rig;
    rig.board->setReading(false);
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(100, [&rig] { rig.port.Close(); });
    rig.click("3;1;L;" + QByteArray(4 << 20, '7') + ";\r");

    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(rig.failures.size(), 1);
    QVERIFY2(rig.failures.first().contains(QStringLiteral("interrompido")),
             qPrintable(rig.failures.first()));
    QCOMPARE(rig.linesWithPrefix(Exchange::kSentPrefix).size(), 1);
    QVERIFY(!rig.port.Active());
}

void PortTrafficTest::aWriteToAHungUpDeviceFailsOnceAndClosesThePort() {
    Rig rig;
    rig.board->hangUp();
    rig.click("2;7;\r");

    QCOMPARE(rig.failures.size(), 1);
    QVERIFY2(rig.failures.first().contains(QStringLiteral("fechada")),
             qPrintable(rig.failures.first()));
    QVERIFY(rig.linesWithPrefix(Exchange::kSentPrefix).isEmpty());
    QVERIFY(!rig.port.Active());
    QTest::qWait(300);  // the hang-up's own notice would come now
    QCOMPARE(rig.failures.size(), 1);
}

// A second reader of the same slave (a stray `cat`, another terminal program) takes bytes
// that the panel was told were there. The tty lets one reader in at a time and turns a
// non-blocking reader away with EAGAIN while another is inside; the other reader here spins
// on read(), so the panel's reads meet it there again and again.
void PortTrafficTest::anotherReaderOfTheLineIsNoLostDevice() {
    Rig rig;
    QSignalSpy lost(&rig.port, &TVaComm::Lost);
    const int thief = ::open(QFile::encodeName(rig.board->slavePath()).constData(),
                             O_RDONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(thief >= 0);
    std::atomic<bool> stop{false};
    std::atomic<int> stolen{0};
    std::thread reader([&] {
        char chunk[64];
        while (!stop) {
            if (const ssize_t n = ::read(thief, chunk, sizeof chunk); n > 0) {
                stolen += int(n);
            }
        }
    });
    QSignalSpy received(&rig.port, &TVaComm::OnRxChar);
    // 400 bytes at least, and on until the other reader has taken some: on a loaded machine
    // its thread may not run at all during the first 400.
    const QDeadlineTimer bound(30s);
    for (int i = 0; (i < 400 || stolen == 0) && lost.isEmpty() && !bound.hasExpired(); ++i) {
        rig.board->send("1");
        QTest::qWait(1);
    }
    stop = true;
    reader.join();
    ::close(thief);
    QVERIFY(stolen > 0);

    QCOMPARE(lost.size(), 0);
    QVERIFY(rig.failures.isEmpty());
    QVERIFY(rig.port.Active());
    // Still reading: what comes once the other reader has gone reaches the panel.
    received.clear();
    rig.board->send("2;");
    QTRY_VERIFY(!received.isEmpty());
}

QTEST_GUILESS_MAIN(PortTrafficTest)
#include "port_traffic_test.moc"
