// The command exchange end to end, against a board played on a real pseudo-terminal by a
// thread of its own: the framing rules themselves are the framing core's (its schedule table
// is framing_core_test); here the shell must carry them over a real port, a real timer and a
// thread that can be held up. Checks are of order and safe bounds only: a reply never ends
// sooner than 100 ms after its last byte, a silent board's wait ends within a second.

#include <time.h>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include "link/error.h"
#include "link/exchange.h"
#include "port/va_comm.h"
#include "tools/pty/pty_board.h"

using namespace std::chrono_literals;
using relay::link::Error;
using relay::link::Exchange;
using relay::link::ShutDown;
using relay::pty::Answer;
using relay::pty::monotonicNs;
using relay::pty::PtyBoard;

namespace {

constexpr qint64 kMs = 1'000'000;

// A port opened on a fresh pty, an exchange over it, and the traffic log it wrote.
struct Rig {
    PtyBoard board;
    relay::port::TVaComm port;
    Exchange exchange{port};
    QList<QByteArray> log;

    explicit Rig(int rate = 9600) {
        port.SetDeviceName(board.slavePath());
        port.SetUserBaudrate(rate);
        port.Open();
        QObject::connect(&exchange, &Exchange::lineLogged,
                         [this](const QByteArray& line) { log.append(line); });
    }

    QByteArray send(const QByteArray& command) {
        exchange.tx_command = command;
        return exchange.ExchangeCommand();
    }

    QByteArray allReceivedBytesLogged() const {
        QByteArray bytes;
        for (const QByteArray& line : log) {
            if (line.startsWith(Exchange::kReceivedPrefix)) {
                bytes += line.mid(4);
            }
        }
        return bytes;
    }

    bool idle() const {
        return exchange.rx_ready == 0 && !exchange.Timer1.enabled() &&
               std::all_of(exchange.rx_buffer.begin(), exchange.rx_buffer.end(),
                           [](char c) { return c == 0; });
    }
};

void sleepFor(std::chrono::milliseconds time) {
    const auto ns = std::chrono::nanoseconds(time).count();
    timespec t{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    while (nanosleep(&t, &t) != 0) {
    }
}

// Whether the board sent each piece in time, no piece later than 80 ms after the one before
// it (the first after `fromNs`). A board starved on a loaded machine can leave a silence of
// its own making, and the exchange rightly ends the reply at it; the checks that need the
// board's own timing are made only when it kept it.
bool boardKeptTime(const QList<qint64>& piecesSentNs, qint64 fromNs) {
    qint64 previous = fromNs;
    for (qint64 sent : piecesSentNs) {
        if (sent - previous >= 80 * kMs) {
            return false;
        }
        previous = sent;
    }
    return true;
}

Answer replyOnce(const QByteArray& bytes) {
    return {{5ms, bytes}};
}

qint64 cpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

class ExchangeTest : public QObject {
    Q_OBJECT

private slots:
    void replyEndsOneSilenceAfterItsLastByte_data();
    void replyEndsOneSilenceAfterItsLastByte();
    void silentBoardGivesAnEmptyReplyWithinASecond();
    void stallOfTheThreadDuringAWaitDoesNotCutTheReply_data();
    void stallOfTheThreadDuringAWaitDoesNotCutTheReply();
    void silenceIsCountedFromTheCommandsLastByteOnTheWire();
    void boardThatNeverFallsSilentCannotHoldTheWait();
    void bytesNobodyWaitsForAreLoggedAndNeverBecomeAReply();
    void unframedBytesAreLoggedBeforeTheNextCommand();
    void commandStartedDuringAWaitRunsAfterIt();
    void directReentryIsRefused();
    void writeToAClosedPortLogsNothing();
    void boardHangsUpDuringAWait();
    void shutDownEndsAWaitAndSendsNothingMore();
    void waitDoesNotSpin();
    void enablingARunningTimerDoesNotRestartIt();
    void disablingDropsATickThatWasDue();
};

void ExchangeTest::replyEndsOneSilenceAfterItsLastByte_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("at once") << replyOnce("3;1;\r") << QByteArray("3;1;\r");
    QTest::newRow("in pieces, gaps well under the silence")
        << Answer{{10ms, "3"}, {30ms, ";1"}, {30ms, ";\r"}} << QByteArray("3;1;\r");
}

void ExchangeTest::replyEndsOneSilenceAfterItsLastByte() {
    QFETCH(Answer, answer);
    QFETCH(QByteArray, reply);
    Rig rig;
    rig.board.answerWith([answer](const QByteArray&) { return answer; });

    const relay::link::Transaction exchanged = rig.exchange.transact("2;3;\r");

    QVERIFY(exchanged.sentNs > 0 && exchanged.framedNs - exchanged.sentNs < 2000 * kMs);
    QCOMPARE(rig.board.commands(), QList<QByteArray>{"2;3;\r"});
    QTRY_COMPARE(rig.allReceivedBytesLogged(), reply);
    QVERIFY(reply.startsWith(exchanged.reply));
    if (boardKeptTime(rig.board.piecesSentNs(), exchanged.sentNs)) {
        QCOMPARE(exchanged.reply, reply);
        const qint64 afterLastByte = exchanged.framedNs - rig.board.lastPieceSentNs();
        QVERIFY2(afterLastByte >= 100 * kMs, qPrintable(QString::number(afterLastByte / 1e6)));
        QCOMPARE(rig.log, (QList<QByteArray>{"[>] 2;3;\r", "[<] " + reply}));
    }
    QTRY_VERIFY(rig.idle());
}

void ExchangeTest::silentBoardGivesAnEmptyReplyWithinASecond() {
    Rig rig;
    const relay::link::Transaction exchanged = rig.exchange.transact("2;1;\r");
    QCOMPARE(exchanged.reply, QByteArray());
    const qint64 waited = exchanged.framedNs - exchanged.sentNs;
    QVERIFY2(waited >= 100 * kMs && waited < 1000 * kMs, qPrintable(QString::number(waited / 1e6)));
    QCOMPARE(rig.log, (QList<QByteArray>{"[>] 2;1;\r", "[<] "}));
    QVERIFY(rig.idle());
}

void ExchangeTest::stallOfTheThreadDuringAWaitDoesNotCutTheReply_data() {
    QTest::addColumn<int>("stallMs");
    QTest::newRow("150 ms") << 150;
    QTest::newRow("300 ms") << 300;
    QTest::newRow("1 s") << 1000;
}

// A slow handler holds the thread while the board answers in time: when the thread runs
// again both the tick and the bytes are due, and the bytes must win.
void ExchangeTest::stallOfTheThreadDuringAWaitDoesNotCutTheReply() {
    QFETCH(int, stallMs);
    Rig rig;
    rig.board.answerWith([](const QByteArray&) { return Answer{{20ms, "3;1;\r"}}; });
    qint64 stallEndNs = 0;
    QObject::connect(&rig.exchange, &Exchange::lineLogged, [&](const QByteArray& line) {
        if (line.startsWith(Exchange::kSentPrefix)) {
            QTimer::singleShot(0, [&] {
                sleepFor(std::chrono::milliseconds(stallMs));
                stallEndNs = monotonicNs();
            });
        }
    });

    const relay::link::Transaction exchanged = rig.exchange.transact("2;3;\r");

    QVERIFY(stallEndNs != 0);
    const QList<qint64> pieces = rig.board.piecesSentNs();
    QCOMPARE(pieces.size(), 1);
    if (pieces.first() < stallEndNs - 10 * kMs) {  // the board answered during the stall
        QCOMPARE(exchanged.reply, QByteArray("3;1;\r"));
        // The bytes were seen only once the stall was over; their silence starts then.
        const qint64 afterSeen = exchanged.framedNs - stallEndNs;
        QVERIFY2(afterSeen >= 100 * kMs, qPrintable(QString::number(afterSeen / 1e6)));
        QCOMPARE(rig.log, (QList<QByteArray>{"[>] 2;3;\r", "[<] 3;1;\r"}));
    }
}

// At 600 bit/s the nine bytes of a command take 150 ms to go out (ten bits each); a pty
// moves them at once, so the board waits that long itself, as if it had read them off the
// wire, and answers 10 ms after the CR. The wait never ends before the command has left and
// a silence has passed; when the board kept its time, its reply is whole.
void ExchangeTest::silenceIsCountedFromTheCommandsLastByteOnTheWire() {
    Rig rig(600);
    rig.board.answerWith([](const QByteArray&) { return Answer{{160ms, "OK\r"}}; });

    const relay::link::Transaction exchanged = rig.exchange.transact("3;1;L;0;\r");

    const qint64 wireNs = 150 * kMs;
    const qint64 waited = exchanged.framedNs - exchanged.sentNs;
    QVERIFY2(waited >= wireNs + 100 * kMs, qPrintable(QString::number(waited / 1e6)));
    QVERIFY(rig.board.waitForCommands(1, 1000ms));
    QTRY_COMPARE(rig.board.piecesSentNs().size(), 1);
    if (rig.board.piecesSentNs().first() < exchanged.sentNs + wireNs + 80 * kMs) {
        QCOMPARE(exchanged.reply, QByteArray("OK\r"));
        const qint64 afterLastByte = exchanged.framedNs - rig.board.lastPieceSentNs();
        QVERIFY2(afterLastByte >= 100 * kMs && afterLastByte < 1000 * kMs,
                 qPrintable(QString::number(afterLastByte / 1e6)));
    }
}

// Ten bytes every 2 ms for a second: the wait ends at 255 bytes, and once the flood stops
// every byte has been logged.
void ExchangeTest::boardThatNeverFallsSilentCannotHoldTheWait() {
    Rig rig;
    Answer flood;
    for (int i = 0; i < 500; ++i) {
        flood.append({2ms, "0123456789"});
    }
    rig.board.answerWith([flood](const QByteArray&) { return flood; });

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(rig.send("2;1;\r").size(), Exchange::kMaxReply);
    QVERIFY(clock.elapsed() < 1000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.allReceivedBytesLogged().size(), 5000, 10000);
    QVERIFY(rig.allReceivedBytesLogged().startsWith("0123456789012"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 1000);
}

void ExchangeTest::bytesNobodyWaitsForAreLoggedAndNeverBecomeAReply() {
    Rig rig;
    rig.board.answerWith([](const QByteArray&) { return replyOnce("OK\r"); });
    rig.board.send("#\r");
    QTRY_COMPARE_WITH_TIMEOUT(rig.log, QList<QByteArray>{"[<] #\r"}, 2000);
    QVERIFY(rig.idle());

    QCOMPARE(rig.send("3;1;D;\r"), QByteArray("OK\r"));
    QCOMPARE(rig.log.mid(1), (QList<QByteArray>{"[>] 3;1;D;\r", "[<] OK\r"}));
}

void ExchangeTest::unframedBytesAreLoggedBeforeTheNextCommand() {
    Rig rig;
    rig.board.answerWith([](const QByteArray&) { return replyOnce("OK\r"); });
    // Whether or not their silence has passed when the command goes, they come first.
    rig.board.send("stale");
    QTest::qWait(20);
    QCOMPARE(rig.send("3;0;L;\r"), QByteArray("OK\r"));
    QCOMPARE(rig.log, (QList<QByteArray>{"[<] stale", "[>] 3;0;L;\r", "[<] OK\r"}));

    // Bytes the device held before the port was opened, not yet announced by any event.
    rig.port.Close();
    rig.board.send("early");
    rig.port.Open();
    QCOMPARE(rig.send("3;0;D;\r"), QByteArray("OK\r"));
    QCOMPARE(rig.log.mid(3), (QList<QByteArray>{"[<] early", "[>] 3;0;D;\r", "[<] OK\r"}));
}

void ExchangeTest::commandStartedDuringAWaitRunsAfterIt() {
    Rig rig;
    rig.board.answerWith([](const QByteArray& command) { return Answer{{30ms, "re:" + command}}; });
    QList<QByteArray> replies;
    const auto command = [&](const QByteArray& text) {
        return [&, text] { replies.append(rig.send(text)); };
    };
    // Both are started while A waits: right after A was sent.
    QObject::connect(&rig.exchange, &Exchange::lineLogged, [&](const QByteArray& line) {
        if (line == "[>] A\r") {
            QTimer::singleShot(0, [&] { rig.exchange.run(command("B\r")); });
            QTimer::singleShot(0, [&] { rig.exchange.run(command("C\r")); });
        }
    });
    rig.exchange.run(command("A\r"));

    QCOMPARE(replies, (QList<QByteArray>{"re:A\r", "re:B\r", "re:C\r"}));
    QCOMPARE(rig.log, (QList<QByteArray>{"[>] A\r", "[<] re:A\r", "[>] B\r", "[<] re:B\r",
                                         "[>] C\r", "[<] re:C\r"}));
    QVERIFY(rig.idle());
}

void ExchangeTest::directReentryIsRefused() {
    Rig rig;
    bool refused = false;
    QObject::connect(&rig.exchange, &Exchange::lineLogged, [&](const QByteArray& line) {
        if (line == "[>] A\r") {
            QTimer::singleShot(0, [&] {
                try {
                    rig.send("B\r");
                } catch (const Error&) {
                    refused = rig.exchange.waiting();
                }
            });
        }
    });
    rig.send("A\r");
    QVERIFY(refused);
    QVERIFY(rig.board.waitForCommands(1, 1000ms));
    QTest::qWait(20);
    QCOMPARE(rig.board.commands(), QList<QByteArray>{"A\r"});
}

void ExchangeTest::writeToAClosedPortLogsNothing() {
    Rig rig;
    rig.port.Close();
    QSignalSpy failed(&rig.exchange, &Exchange::commandFailed);
    rig.exchange.run([&] { rig.send("3;1;D;\r"); });
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.at(0).at(0).toString().contains(QStringLiteral("não está aberta")));
    QVERIFY(rig.log.isEmpty());
    QVERIFY(rig.idle());
}

void ExchangeTest::boardHangsUpDuringAWait() {
    Rig rig;
    rig.board.answerWith([&](const QByteArray&) {
        QTimer::singleShot(40ms, [&] { rig.board.hangUp(); });  // on the board's thread
        return replyOnce("2;");
    });
    QSignalSpy lost(&rig.port, &relay::port::TVaComm::Lost);
    QElapsedTimer clock;
    clock.start();
    QString message;
    try {
        rig.send("2;1;\r");
        QFAIL("the wait ended as if the board had answered");
    } catch (const Error& error) {
        message = error.message();
    }
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY2(message.contains(rig.board.slavePath()), qPrintable(message));
    QCOMPARE(rig.log, (QList<QByteArray>{"[>] 2;1;\r", "[<] 2;"}));
    QCOMPARE(lost.size(), 1);
    QVERIFY(!rig.port.Active());
    QTest::qWait(150);
    QCOMPARE(lost.size(), 1);
    QVERIFY(rig.idle());
}

void ExchangeTest::shutDownEndsAWaitAndSendsNothingMore() {
    Rig rig;
    bool ended = false;
    QObject::connect(&rig.exchange, &Exchange::lineLogged, [&](const QByteArray& line) {
        if (line == "[>] A\r") {
            QTimer::singleShot(0, [&] {
                rig.exchange.run([&] { rig.send("queued\r"); });
                rig.exchange.shutDown();
            });
        }
    });
    rig.exchange.run([&] {
        try {
            rig.send("A\r");
        } catch (const ShutDown&) {
            ended = true;
            throw;
        }
    });
    QVERIFY(ended);
    // The wait ended at the shut-down, not by a silence: no reply was framed.
    QCOMPARE(rig.log, QList<QByteArray>{"[>] A\r"});
    rig.exchange.run([&] { rig.send("later\r"); });
    QVERIFY(rig.board.waitForCommands(1, 1000ms));
    QTest::qWait(50);
    QCOMPARE(rig.board.commands(), QList<QByteArray>{"A\r"});
}

void ExchangeTest::waitDoesNotSpin() {
    Rig rig;
    const qint64 before = cpuNs();
    for (int i = 0; i < 3; ++i) {
        rig.send("2;1;\r");
    }
    const qint64 perExchange = (cpuNs() - before) / 3;
    // A busy wait costs the whole 100 ms; a blocking one well under a millisecond.
    QVERIFY2(perExchange < 20 * kMs, qPrintable(QString::number(perExchange / 1e6)));
}

// Read on the timer's own deadline, not on when its tick happens to be delivered.
void ExchangeTest::enablingARunningTimerDoesNotRestartIt() {
    relay::link::WindowTimer timer(200ms);
    QVERIFY(!timer.nextTick());
    timer.setEnabled(true);
    const auto first = timer.nextTick();
    QVERIFY(first);
    sleepFor(100ms);
    timer.setEnabled(true);
    QVERIFY(timer.nextTick());
    QVERIFY(std::chrono::abs(*timer.nextTick() - *first) < 50ms);

    timer.setEnabled(false);
    QVERIFY(!timer.nextTick());
    timer.setEnabled(true);
    QVERIFY(*timer.nextTick() - *first >= 100ms);

    QSignalSpy ticks(&timer, &relay::link::WindowTimer::OnTimer);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2, 5000);  // again and again
}

void ExchangeTest::disablingDropsATickThatWasDue() {
    relay::link::WindowTimer timer(50ms);
    QSignalSpy ticks(&timer, &relay::link::WindowTimer::OnTimer);
    timer.setEnabled(true);
    sleepFor(120ms);  // due, but not delivered: the thread is held
    timer.setEnabled(false);
    QTest::qWait(100);
    QCOMPARE(ticks.size(), 0);

    // A first tick set in the past comes at once.
    timer.restartAt(relay::link::WindowTimer::Clock::now() - 1ms);
    QVERIFY(ticks.wait(5000));
}

QTEST_GUILESS_MAIN(ExchangeTest)
#include "exchange_test.moc"
