// The command exchange. Its rules at exact moments, against a fake line on a clock the test
// sets (support/fake_line.h): the reply's end for every kind of line, the queue of commands,
// lanes, follow-ups and tasks, how each run ended, the shut-down, a lost line, a stall of the
// thread. Then a few of them end to end, against a board played on a real pseudo-terminal by a
// thread of its own, checking only order and safe bounds: a reply never ends sooner than 100 ms
// after its last byte, a silent board's wait ends within a second. The framing rules themselves are
// the framing core's (its schedule table is framing_core_test); here the shell must carry them.

#include <sys/ioctl.h>
#include <time.h>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <optional>

#include "link/error.h"
#include "link/exchange.h"
#include "port/system_reply_timer.h"
#include "port/va_comm.h"
#include "support/fake_line.h"
#include "tools/pty/pty_board.h"
#include "tools/waited-run/waited_run.h"

using namespace std::chrono_literals;
using relay::link::Error;
using relay::link::Exchange;
using relay::link::LineTiming;
using relay::link::ShutDown;
using relay::link::Transaction;
using relay::pty::PtyBoard;
using relay::testing::FakeClock;
using relay::testing::FakeLine;
using FakeAnswer = FakeLine::Answer;

namespace {

constexpr qint64 kMs = 1'000'000;

// The exchange over a fake line, on the fake clock, and the traffic log it wrote. A wait
// left with nothing that could end it is a fault of the exchange: the test stops there.
struct FakeRig {
    FakeClock clock;
    FakeLine line{clock};
    Exchange exchange{line, clock};
    QList<QByteArray> log;
    QList<LineTiming> timings;

    FakeRig() {
        QObject::connect(&exchange, &Exchange::lineLogged,
                         [this](const QByteArray& line, const LineTiming& timing) {
                             log.append(line);
                             timings.append(timing);
                         });
        clock.whenNothingLeft([this] {
            if (exchange.waiting()) {
                qFatal("the exchange waits with nothing left that could end the wait");
            }
        });
    }

    void answerEachWith(const FakeAnswer& answer) {
        line.answerWith([answer](const QByteArray&) { return answer; });
    }

    // Milliseconds from the clock's start, when the first command was written.
    static double ms(qint64 ns) { return FakeClock::msFromStart(ns); }
    double writtenMs(int index) const {
        return ms(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      line.written().at(index).at.time_since_epoch())
                      .count());
    }

    bool idle() const { return !exchange.waiting() && !exchange.timer().active(); }
};

QByteArray flood(int pieces) {
    QByteArray bytes;
    for (int i = 0; i < pieces; ++i) {
        bytes += "0123456789";
    }
    return bytes;
}

// A port opened on a fresh pty, an exchange over it, and the traffic log it wrote.
struct PtyRig {
    PtyBoard board;
    relay::port::TVaComm port;
    relay::port::SystemReplyTimer timer;
    Exchange exchange{port, timer};
    QList<QByteArray> log;

    explicit PtyRig(int rate = 9600) {
        port.SetDeviceName(board.slavePath());
        port.SetUserBaudrate(rate);
        port.Open();
        QObject::connect(&exchange, &Exchange::lineLogged,
                         [this](const QByteArray& line) { log.append(line); });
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

    bool idle() const { return !exchange.waiting() && !exchange.timer().active(); }
};

qint64 cpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

class ExchangeTest : public QObject {
    Q_OBJECT

private slots:
    // On the fake line, at exact moments.
    void replyEndsAtItsSilence_data();
    void replyEndsAtItsSilence();
    void stallOfTheThreadDuringAWaitDoesNotCutTheReply_data();
    void stallOfTheThreadDuringAWaitDoesNotCutTheReply();
    void bytesNobodyWaitsForAreLoggedAndNeverBecomeAReply();
    void unframedBytesAreLoggedBeforeTheNextCommand_data();
    void unframedBytesAreLoggedBeforeTheNextCommand();
    void commandsStartedDuringAWaitRunAfterItInOrder();
    void anErrorEndsTheRestOfItsRunOnly();
    void lanesTakeTurns();
    void followAndTasksKeepTheirTurn();
    void eachRunIsToldHowItEnded_data();
    void eachRunIsToldHowItEnded();
    void failedWriteAwaitsNoReply_data();
    void failedWriteAwaitsNoReply();
    void shutDownEndsAWaitAndSendsNothingMore();
    void lineLostDuringAWaitEndsItAndDropsTheQueue();
    void lineLostInsideAFailedWriteIsOneFailure();
    void lineLostWhileIdleIsReportedOnce();

    // End to end, on a pseudo-terminal.
    void replyOverARealPortEndsOneSilenceAfterItsLastByte_data();
    void replyOverARealPortEndsOneSilenceAfterItsLastByte();
    void silentBoardGivesAnEmptyReplyWithinASecond();
    void silenceIsCountedFromTheCommandsLastByteOnTheWire();
    void boardThatNeverFallsSilentCannotHoldTheWait();
    void bytesTheDeviceHeldBeforeOpeningAreLoggedFirst();
    void writeToAClosedPortLogsNothing();
    void boardHangsUpDuringAWait();
    void waitDoesNotSpin();
};

// `framedMs` counts from the command's write; `later` are the lines logged after the reply.
void ExchangeTest::replyEndsAtItsSilence_data() {
    QTest::addColumn<FakeAnswer>("answer");
    QTest::addColumn<int>("wireMs");
    QTest::addColumn<int>("replyWaitMs");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<double>("framedMs");
    QTest::addColumn<QList<QByteArray>>("later");

    const QList<QByteArray> none;
    QTest::newRow("at once") << FakeAnswer{{5ms, "3;1;\r"}} << 0 << 0 << QByteArray("3;1;\r")
                             << 105.0 << none;
    QTest::newRow("in pieces, gaps under the silence")
        << FakeAnswer{{10ms, "3"}, {40ms, ";1"}, {139ms, ";\r"}} << 0 << 0 << QByteArray("3;1;\r")
        << 239.0 << none;
    QTest::newRow("silent board") << FakeAnswer{} << 0 << 0 << QByteArray() << 100.0 << none;
    QTest::newRow("a piece after the silence is nobody's reply")
        << FakeAnswer{{5ms, "OK"}, {106ms, "late"}} << 0 << 0 << QByteArray("OK") << 105.0
        << QList<QByteArray>{"[<] late"};
    QTest::newRow("paced line: silence from the command's last byte on the wire")
        << FakeAnswer{{20ms, "OK\r"}} << 150 << 0 << QByteArray("OK\r") << 250.0 << none;
    QTest::newRow("paced line, answer after the command left")
        << FakeAnswer{{160ms, "OK\r"}} << 150 << 0 << QByteArray("OK\r") << 260.0 << none;
    QTest::newRow("paced line, silent board")
        << FakeAnswer{} << 150 << 0 << QByteArray() << 250.0 << none;
    QTest::newRow("network reply wait, silent board")
        << FakeAnswer{} << 0 << 300 << QByteArray() << 300.0 << none;
    QTest::newRow("network reply wait, first byte late")
        << FakeAnswer{{250ms, "OK\r"}} << 0 << 300 << QByteArray("OK\r") << 350.0 << none;

    // Ten bytes every 2 ms: the 26th piece holds byte 255, and the reply ends as it is seen.
    FakeAnswer flooding;
    for (int i = 1; i <= 30; ++i) {
        flooding.append({std::chrono::milliseconds(2 * i), "0123456789"});
    }
    const QByteArray all = flood(30);
    QTest::newRow("255 bytes end the reply at once")
        << flooding << 0 << 0 << all.left(Exchange::kMaxReply) << 52.0
        << QList<QByteArray>{"[<] " + all.mid(Exchange::kMaxReply)};
}

void ExchangeTest::replyEndsAtItsSilence() {
    QFETCH(FakeAnswer, answer);
    QFETCH(int, wireMs);
    QFETCH(int, replyWaitMs);
    QFETCH(QByteArray, reply);
    QFETCH(double, framedMs);
    QFETCH(QList<QByteArray>, later);
    FakeRig rig;
    rig.answerEachWith(answer);
    rig.line.setTransmitTime(std::chrono::milliseconds(wireMs));
    rig.line.setReplyWait(std::chrono::milliseconds(replyWaitMs));

    const Transaction exchanged = relay::testing::transactWaiting(rig.exchange, "2;3;\r");
    rig.clock.settle();

    QCOMPARE(exchanged.command, QByteArray("2;3;\r"));
    QCOMPARE(exchanged.reply, reply);
    QCOMPARE(FakeRig::ms(exchanged.sentNs), 0.0);
    QCOMPARE(FakeRig::ms(exchanged.framedNs), framedMs);
    QCOMPARE(rig.log, QList<QByteArray>({"[>] 2;3;\r", "[<] " + reply}) + later);
    QCOMPARE(rig.timings.at(1).sentNs, exchanged.sentNs);
    QCOMPARE(rig.timings.at(1).framedNs, exchanged.framedNs);
    for (qsizetype i = 2; i < rig.timings.size(); ++i) {
        QVERIFY(!rig.timings.at(i).isReply());
    }
    QVERIFY(rig.idle());
}

void ExchangeTest::stallOfTheThreadDuringAWaitDoesNotCutTheReply_data() {
    QTest::addColumn<int>("stallMs");
    QTest::newRow("150 ms") << 150;
    QTest::newRow("300 ms") << 300;
    QTest::newRow("1 s") << 1000;
}

// A slow handler holds the thread while the board answers in time: when the thread runs
// again the tick is delivered before the receive event of the bytes, and must take them up.
// They were seen only once the stall was over; their silence starts then.
void ExchangeTest::stallOfTheThreadDuringAWaitDoesNotCutTheReply() {
    QFETCH(int, stallMs);
    FakeRig rig;
    rig.clock.after(1ms, [&] {
        rig.clock.stall(std::chrono::milliseconds(stallMs - 1));
        rig.line.arriveUnannounced("3;1;\r");                  // 20 ms after the command, say
        rig.clock.after(0ms, [&] { rig.line.ReceiveNow(); });  // its event, after the tick
    });

    const Transaction exchanged = relay::testing::transactWaiting(rig.exchange, "2;3;\r");

    QCOMPARE(exchanged.reply, QByteArray("3;1;\r"));
    QCOMPARE(FakeRig::ms(exchanged.framedNs), stallMs + 100.0);
    rig.clock.settle();
    QCOMPARE(rig.log, (QList<QByteArray>{"[>] 2;3;\r", "[<] 3;1;\r"}));
    QVERIFY(rig.idle());
}

void ExchangeTest::bytesNobodyWaitsForAreLoggedAndNeverBecomeAReply() {
    FakeRig rig;
    rig.answerEachWith({{5ms, "OK\r"}});
    rig.clock.after(10ms, [&] { rig.line.arrive("#\r"); });
    rig.clock.settle();
    QCOMPARE(rig.log, QList<QByteArray>{"[<] #\r"});
    QVERIFY(!rig.timings.at(0).isReply());
    QVERIFY(rig.idle());

    const Transaction exchanged = relay::testing::transactWaiting(rig.exchange, "3;1;D;\r");
    QCOMPARE(exchanged.reply, QByteArray("OK\r"));
    QCOMPARE(FakeRig::ms(exchanged.sentNs), 110.0);  // when the lone bytes were framed
    QCOMPARE(rig.log.mid(1), (QList<QByteArray>{"[>] 3;1;D;\r", "[<] OK\r"}));
}

void ExchangeTest::unframedBytesAreLoggedBeforeTheNextCommand_data() {
    QTest::addColumn<bool>("announced");
    QTest::newRow("announced, their silence not passed") << true;
    QTest::newRow("held by the device, not yet announced") << false;
}

void ExchangeTest::unframedBytesAreLoggedBeforeTheNextCommand() {
    QFETCH(bool, announced);
    FakeRig rig;
    rig.answerEachWith({{5ms, "OK\r"}});
    if (announced) {
        rig.line.arrive("stale");
    } else {
        rig.line.arriveUnannounced("stale");
    }
    QCOMPARE(relay::testing::transactWaiting(rig.exchange, "3;0;L;\r").reply, QByteArray("OK\r"));
    QCOMPARE(rig.log, (QList<QByteArray>{"[<] stale", "[>] 3;0;L;\r", "[<] OK\r"}));
    QVERIFY(!rig.timings.at(0).isReply());
}

// Each command goes out the moment the reply before it is framed, in the order started,
// and each reply reaches what its run() asked for.
void ExchangeTest::commandsStartedDuringAWaitRunAfterItInOrder() {
    FakeRig rig;
    rig.line.answerWith([](const QByteArray& command) {
        return FakeAnswer{{30ms, "re:" + command}};
    });
    QList<Transaction> replies;
    const auto keep = [&](const Transaction& transaction) { replies.append(transaction); };
    rig.clock.after(10ms, [&] {
        rig.exchange.run("B\r", keep);
        rig.exchange.run(QList<QByteArray>{"C\r", "D\r"}, keep);
    });
    rig.clock.after(200ms, [&] { rig.exchange.run("E\r", keep); });  // during B's wait

    rig.exchange.run("A\r", keep);
    rig.clock.settle();

    QCOMPARE(rig.line.commands(), (QList<QByteArray>{"A\r", "B\r", "C\r", "D\r", "E\r"}));
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(rig.writtenMs(i), 130.0 * i);
        QCOMPARE(replies.at(i).reply, "re:" + rig.line.commands().at(i));
        QCOMPARE(FakeRig::ms(replies.at(i).framedNs), 130.0 * (i + 1));
    }
    QCOMPARE(rig.log.size(), 10);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(rig.log.at(2 * i), "[>] " + rig.line.commands().at(i));
        QCOMPARE(rig.log.at(2 * i + 1), "[<] re:" + rig.line.commands().at(i));
    }
    QVERIFY(rig.idle());
}

void ExchangeTest::anErrorEndsTheRestOfItsRunOnly() {
    FakeRig rig;
    rig.answerEachWith({{5ms, "OK\r"}});
    QSignalSpy failed(&rig.exchange, &Exchange::commandFailed);
    QList<QByteArray> replied;
    const auto keep = [&](const Transaction& transaction) { replied.append(transaction.command); };
    rig.clock.after(10ms, [&] {
        rig.exchange.run(QList<QByteArray>{"x\r", "y\r"}, keep);
        rig.exchange.run("z\r", keep);
        rig.line.failNextWrite(0);  // the write after A's: x
    });

    rig.exchange.run("A\r", keep);
    rig.clock.settle();

    QCOMPARE(rig.line.commands(), (QList<QByteArray>{"A\r", "z\r"}));
    QCOMPARE(replied, (QList<QByteArray>{"A\r", "z\r"}));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("a linha de teste parou"));
}

// Lanes take turns: after a run of one lane, the next comes from the next lane holding one,
// and within a lane runs keep their order. A flood in lane 0 holds lane 1's run behind one
// of its runs at most.
void ExchangeTest::lanesTakeTurns() {
    FakeRig rig;
    rig.answerEachWith({{5ms, "OK\r"}});
    rig.clock.after(1ms, [&] {
        for (const char* flood : {"f1\r", "f2\r", "f3\r"}) {
            rig.exchange.run(flood);
        }
        rig.exchange.run("m1\r", {}, {}, 1);
        rig.exchange.run("m2\r", {}, {}, 1);
        rig.exchange.run("p1\r", {}, {}, 2);
    });
    rig.exchange.run("first\r");
    rig.clock.settle();
    QCOMPARE(rig.line.commands(),
             (QList<QByteArray>{"first\r", "m1\r", "p1\r", "f1\r", "m2\r", "f2\r", "f3\r"}));
}

// follow() from a reply puts its commands next in the run in progress: nothing queued
// comes between. A task takes a turn like a run and holds the next until it is done; what it
// runs with runNext() goes before every run that waits.
void ExchangeTest::followAndTasksKeepTheirTurn() {
    FakeRig rig;
    rig.answerEachWith({{5ms, "OK\r"}});
    QList<QByteArray> order;
    std::function<void()> finishTask;
    rig.clock.after(1ms, [&] {
        rig.exchange.runTask([&](std::function<void()> done) {
            order.append("task");
            rig.exchange.runNext({"read-on-open\r"});  // ahead of what waits already
            finishTask = std::move(done);
        });
        rig.exchange.run("after-task\r");
    });
    rig.clock.after(500ms, [&] { finishTask(); });
    rig.exchange.run(QList<QByteArray>{"switch\r", "last\r"}, [&](const Transaction& done) {
        order.append(done.command);
        if (done.command == "switch\r") {
            rig.exchange.follow({"read-a\r", "read-b\r"});
        }
    });
    rig.clock.settle();
    QCOMPARE(order, (QList<QByteArray>{"switch\r", "read-a\r", "read-b\r", "last\r", "task"}));
    QCOMPARE(rig.line.commands(), (QList<QByteArray>{"switch\r", "read-a\r", "read-b\r", "last\r",
                                                     "read-on-open\r", "after-task\r"}));
    // The task's turn ended at 500 ms, not before.
    QCOMPARE(rig.writtenMs(4), 500.0);
}

void ExchangeTest::eachRunIsToldHowItEnded_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("endsAtMs");  // the reply's bytes come at 50 ms
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("shutDown");
    QTest::addColumn<QByteArray>("cut");
    QTest::addColumn<QByteArray>("cutReply");
    QTest::addColumn<QString>("queuedFailure");
    QTest::newRow("answered") << "none" << 20 << "" << false << QByteArray() << QByteArray() << "";
    QTest::newRow("write cut after 4 bytes") << "write" << 20 << "a linha de teste parou" << false
                                             << QByteArray("3;1;") << QByteArray() << "";
    QTest::newRow("line lost during the wait")
        << "lost" << 20 << "a placa sumiu" << false << QByteArray("3;1;L;0;\r") << QByteArray()
        << "a placa sumiu";
    QTest::newRow("shut down during the wait")
        << "shutdown" << 20 << "" << true << QByteArray("3;1;L;0;\r") << QByteArray() << "";
    // The bytes came, and the end comes before their silence has passed: they are the part of
    // the reply that came, logged once and handed over with the command cut.
    QTest::newRow("line lost within the reply's silence")
        << "lost" << 80 << "a placa sumiu" << false << QByteArray("3;1;L;0;\r")
        << QByteArray("OK\r") << "a placa sumiu";
    QTest::newRow("shut down within the reply's silence")
        << "shutdown" << 80 << "" << true << QByteArray("3;1;L;0;\r") << QByteArray("OK\r") << "";
}

// The run in progress gets its end with the command cut short; a run queued behind a loss
// ends with the loss's message, one behind a shut-down as shut down; the failure goes to
// onEnd, not to commandFailed.
void ExchangeTest::eachRunIsToldHowItEnded() {
    QFETCH(QString, ending);
    QFETCH(int, endsAtMs);
    QFETCH(QString, failure);
    QFETCH(bool, shutDown);
    QFETCH(QByteArray, cut);
    QFETCH(QByteArray, cutReply);
    QFETCH(QString, queuedFailure);
    FakeRig rig;
    rig.answerEachWith({{50ms, "OK\r"}});
    QSignalSpy failed(&rig.exchange, &Exchange::commandFailed);
    if (ending == "write") {
        rig.line.failNextWrite(4);
    }
    std::optional<relay::link::RunEnd> ended;
    std::optional<relay::link::RunEnd> queuedEnded;
    rig.exchange.run(QList<QByteArray>{"3;1;L;0;\r"}, {},
                     [&](const relay::link::RunEnd& how) { ended = how; });
    rig.exchange.run(QList<QByteArray>{"2;1;\r"}, {},
                     [&](const relay::link::RunEnd& how) { queuedEnded = how; });
    QByteArray loggedByTheEnd;  // the bytes logged as received by the end's return
    rig.clock.after(std::chrono::milliseconds(endsAtMs), [&] {
        if (ending == "lost") {
            rig.line.lose(QStringLiteral("a placa sumiu"));
        } else if (ending == "shutdown") {
            rig.exchange.shutDown();
        }
        for (const QByteArray& line : rig.log) {
            if (line.startsWith(Exchange::kReceivedPrefix)) {
                loggedByTheEnd += line.mid(4);
            }
        }
    });
    rig.clock.settle();
    QVERIFY(ended && queuedEnded);
    QCOMPARE(ended->failure, failure);
    QCOMPARE(ended->shutDown, shutDown);
    QCOMPARE(ended->cut.has_value(), !cut.isEmpty());
    if (ended->cut) {
        QCOMPARE(ended->cut->command, cut);
        QCOMPARE(ended->cut->reply, cutReply);
        QCOMPARE(ended->cut->framedNs, 0);
    }
    QCOMPARE(loggedByTheEnd, cutReply);
    QCOMPARE(queuedEnded->failure, queuedFailure);
    QCOMPARE(queuedEnded->shutDown, shutDown);
    QCOMPARE(failed.size(), 0);
}

void ExchangeTest::failedWriteAwaitsNoReply_data() {
    QTest::addColumn<int>("handed");
    QTest::addColumn<QList<QByteArray>>("log");
    QTest::newRow("closed line") << -1 << QList<QByteArray>{};
    QTest::newRow("refused at once") << 0 << QList<QByteArray>{};
    QTest::newRow("cut after 3 bytes") << 3 << QList<QByteArray>{"[>] 3;1"};
}

// Only the bytes the system took are logged, and the board's answer to them is nobody's
// reply.
void ExchangeTest::failedWriteAwaitsNoReply() {
    QFETCH(int, handed);
    QFETCH(QList<QByteArray>, log);
    FakeRig rig;
    if (handed < 0) {
        rig.line.close();
    } else {
        rig.line.failNextWrite(handed);
    }
    QVERIFY_THROWS_EXCEPTION(Error, relay::testing::transactWaiting(rig.exchange, "3;1;L;0;\r"));
    QCOMPARE(rig.log, log);
    QVERIFY(rig.idle());
}

void ExchangeTest::shutDownEndsAWaitAndSendsNothingMore() {
    FakeRig rig;
    rig.answerEachWith({{30ms, "OK\r"}});
    QSignalSpy failed(&rig.exchange, &Exchange::commandFailed);
    bool replied = false;
    rig.clock.after(10ms, [&] {
        rig.exchange.run("queued\r");
        rig.exchange.shutDown();
    });

    rig.exchange.run("A\r", [&](const Transaction&) { replied = true; });
    rig.clock.settle();

    // The wait ended at the shut-down, not by a silence: no reply was framed.
    QVERIFY(!replied);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(rig.log, QList<QByteArray>{"[>] A\r"});
    QVERIFY(rig.idle());
    rig.exchange.run("later\r");
    QVERIFY_THROWS_EXCEPTION(ShutDown, relay::testing::transactWaiting(rig.exchange, "later\r"));
    rig.clock.settle();
    QCOMPARE(rig.line.commands(), QList<QByteArray>{"A\r"});
    QVERIFY(!rig.exchange.timer().active());
}

// What came before the loss is logged, as the reply cut short; the failure is reported once,
// and what was queued behind is dropped.
void ExchangeTest::lineLostDuringAWaitEndsItAndDropsTheQueue() {
    FakeRig rig;
    rig.answerEachWith({{5ms, "2;"}});
    QSignalSpy failed(&rig.exchange, &Exchange::commandFailed);
    bool replied = false;
    rig.clock.after(20ms, [&] { rig.exchange.run("B\r"); });
    rig.clock.after(40ms, [&] { rig.line.lose(QStringLiteral("a placa sumiu")); });

    rig.exchange.run("2;1;\r", [&](const Transaction&) { replied = true; });
    rig.clock.settle();

    QVERIFY(!replied);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("a placa sumiu"));
    QCOMPARE(rig.log, (QList<QByteArray>{"[>] 2;1;\r", "[<] 2;"}));
    QCOMPARE(FakeRig::ms(rig.timings.at(1).framedNs), 40.0);
    rig.clock.settle();
    QCOMPARE(rig.line.commands(), QList<QByteArray>{"2;1;\r"});
    QCOMPARE(failed.size(), 1);
    QVERIFY(rig.idle());

    // A command started afterwards fails on the closed line, and says so.
    QVERIFY_THROWS_EXCEPTION(Error, relay::testing::transactWaiting(rig.exchange, "2;1;\r"));
}

// A device pulled during a write fails the write and loses the line at once: one message,
// the write's, and the runs queued behind end with the loss without sending anything.
void ExchangeTest::lineLostInsideAFailedWriteIsOneFailure() {
    FakeRig rig;
    rig.answerEachWith({{5ms, "OK\r"}});
    QSignalSpy failed(&rig.exchange, &Exchange::commandFailed);
    std::optional<relay::link::RunEnd> queuedEnded;
    rig.clock.after(10ms, [&] {  // during the first command's wait
        rig.line.loseInNextWrite(3, QStringLiteral("a placa sumiu"));
        rig.exchange.run("3;1;L;0;\r");
        rig.exchange.run(QList<QByteArray>{"2;1;\r"}, {},
                         [&](const relay::link::RunEnd& how) { queuedEnded = how; });
    });
    rig.exchange.run("first\r");
    rig.clock.settle();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("a linha de teste parou"));
    QCOMPARE(rig.log, (QList<QByteArray>{"[>] first\r", "[<] OK\r", "[>] 3;1"}));
    QVERIFY(queuedEnded);
    QCOMPARE(queuedEnded->failure, QStringLiteral("a placa sumiu"));
    QCOMPARE(rig.line.commands(), (QList<QByteArray>{"first\r", "3;1"}));
    QVERIFY(rig.idle());
}

void ExchangeTest::lineLostWhileIdleIsReportedOnce() {
    FakeRig rig;
    QSignalSpy failed(&rig.exchange, &Exchange::commandFailed);
    rig.clock.after(10ms, [&] { rig.line.arrive("#"); });
    rig.clock.after(20ms, [&] { rig.line.lose(QStringLiteral("a placa sumiu")); });
    rig.clock.settle();
    QCOMPARE(rig.log, QList<QByteArray>{"[<] #"});
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("a placa sumiu"));
    QVERIFY(rig.idle());
}

void ExchangeTest::replyOverARealPortEndsOneSilenceAfterItsLastByte_data() {
    using relay::pty::Answer;
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("at once") << Answer{{5ms, "3;1;\r"}} << QByteArray("3;1;\r");
    QTest::newRow("in pieces") << Answer{{10ms, "3"}, {30ms, ";1"}, {30ms, ";\r"}}
                               << QByteArray("3;1;\r");
}

// A board starved on a loaded machine can leave a silence of its own making, and the
// exchange rightly ends the reply there: the reply is then the board's first pieces, and
// ends a silence after the last of them.
void ExchangeTest::replyOverARealPortEndsOneSilenceAfterItsLastByte() {
    using relay::pty::Answer;
    QFETCH(Answer, answer);
    QFETCH(QByteArray, reply);
    PtyRig rig;
    rig.board.answerWith([answer](const QByteArray&) { return answer; });

    const Transaction exchanged = relay::testing::transactWaiting(rig.exchange, "2;3;\r");

    QCOMPARE(rig.board.commands(), QList<QByteArray>{"2;3;\r"});
    QTRY_COMPARE(rig.allReceivedBytesLogged(), reply);
    QVERIFY(!exchanged.reply.isEmpty() && reply.startsWith(exchanged.reply));
    QCOMPARE(rig.log.mid(0, 2), (QList<QByteArray>{"[>] 2;3;\r", "[<] " + exchanged.reply}));
    qsizetype bytes = 0;
    qsizetype lastPiece = 0;
    while (bytes < exchanged.reply.size()) {
        bytes += answer.at(lastPiece++).bytes.size();
    }
    const qint64 afterLastByte = exchanged.framedNs - rig.board.piecesSentNs().at(lastPiece - 1);
    QVERIFY2(afterLastByte >= 100 * kMs, qPrintable(QString::number(afterLastByte / 1e6)));
    QTRY_VERIFY(rig.idle());
}

void ExchangeTest::silentBoardGivesAnEmptyReplyWithinASecond() {
    PtyRig rig;
    const Transaction exchanged = relay::testing::transactWaiting(rig.exchange, "2;1;\r");
    QCOMPARE(exchanged.reply, QByteArray());
    const qint64 waited = exchanged.framedNs - exchanged.sentNs;
    QVERIFY2(waited >= 100 * kMs && waited < 1000 * kMs, qPrintable(QString::number(waited / 1e6)));
    QCOMPARE(rig.log, (QList<QByteArray>{"[>] 2;1;\r", "[<] "}));
    QVERIFY(rig.idle());
}

// At 600 bit/s the nine bytes of a command take 150 ms to go out (ten bits each); the port
// says so, and the wait never ends before the command has left and a silence has passed.
void ExchangeTest::silenceIsCountedFromTheCommandsLastByteOnTheWire() {
    using relay::pty::Answer;
    PtyRig rig(600);
    rig.board.answerWith([](const QByteArray&) { return Answer{{160ms, "OK\r"}}; });

    const Transaction exchanged = relay::testing::transactWaiting(rig.exchange, "3;1;L;0;\r");

    const qint64 waited = exchanged.framedNs - exchanged.sentNs;
    QVERIFY2(waited >= 250 * kMs, qPrintable(QString::number(waited / 1e6)));
    QVERIFY(QByteArray("OK\r").startsWith(exchanged.reply));
}

// Ten bytes every 2 ms for a second: the wait ends at 255 bytes, and once the flood stops
// every byte has been logged.
void ExchangeTest::boardThatNeverFallsSilentCannotHoldTheWait() {
    using relay::pty::Answer;
    PtyRig rig;
    Answer flooding;
    for (int i = 0; i < 500; ++i) {
        flooding.append({2ms, "0123456789"});
    }
    rig.board.answerWith([flooding](const QByteArray&) { return flooding; });

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(relay::testing::transactWaiting(rig.exchange, "2;1;\r").reply.size(),
             Exchange::kMaxReply);
    QVERIFY(clock.elapsed() < 1000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.allReceivedBytesLogged(), flood(500), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.idle(), 1000);
}

// Bytes the device held before the port was opened, not yet announced by any event, and
// bytes a closed line left unread.
void ExchangeTest::bytesTheDeviceHeldBeforeOpeningAreLoggedFirst() {
    using relay::pty::Answer;
    PtyRig rig;
    rig.board.answerWith([](const QByteArray&) { return Answer{{5ms, "OK\r"}}; });
    rig.port.Close();
    rig.board.send("early");
    rig.port.Open();
    QCOMPARE(relay::testing::transactWaiting(rig.exchange, "3;0;D;\r").reply, QByteArray("OK\r"));
    QCOMPARE(rig.log, (QList<QByteArray>{"[<] early", "[>] 3;0;D;\r", "[<] OK\r"}));
}

void ExchangeTest::writeToAClosedPortLogsNothing() {
    PtyRig rig;
    rig.port.Close();
    QSignalSpy failed(&rig.exchange, &Exchange::commandFailed);
    rig.exchange.run("3;1;D;\r");
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.at(0).at(0).toString().contains(QStringLiteral("não está aberta")));
    QVERIFY(rig.log.isEmpty());
    QVERIFY(rig.idle());
}

// Hangs up once the reply's piece has gone out and the code under test has read it: a
// hang-up flushes what the slave end holds unread, as the tty driver does, and on a loaded
// machine the reader can be held up past any fixed delay. On the board's thread.
void hangUpOnceRead(relay::pty::PtyBoard& board) {
    auto* check = new QTimer;
    check->setInterval(5ms);
    QObject::connect(check, &QTimer::timeout, [check, &board] {
        int unread = 0;
        ::ioctl(board.slaveFd(), FIONREAD, &unread);
        if (board.piecesSentNs().isEmpty() || unread > 0) {
            return;
        }
        check->stop();
        check->deleteLater();
        board.hangUp();
    });
    check->start();
}

// The hang-up must come within the reply's wait. The line runs at 300 baud and the command
// is 60 bytes long, so the wait lasts at least 2 s (the command's time on the wire, then the
// silence): a loaded machine holds the board's thread up far less than that.
void ExchangeTest::boardHangsUpDuringAWait() {
    using relay::pty::Answer;
    PtyRig rig(300);
    rig.board.answerWith([&](const QByteArray&) {
        hangUpOnceRead(rig.board);
        return Answer{{5ms, "2;"}};
    });
    QSignalSpy lost(&rig.port, &relay::port::TVaComm::Lost);
    const QByteArray command = "2;1;" + QByteArray(55, ' ') + "\r";
    QElapsedTimer clock;
    clock.start();
    QString message;
    try {
        relay::testing::transactWaiting(rig.exchange, command);
        QFAIL("the wait ended with a reply, not with the board's hang-up");
    } catch (const Error& error) {
        message = error.message();
    }
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY2(message.contains(rig.board.slavePath()), qPrintable(message));
    QCOMPARE(rig.log, (QList<QByteArray>{"[>] " + command, "[<] 2;"}));
    QCOMPARE(lost.size(), 1);
    QVERIFY(!rig.port.Active());
    // No signal says that no second report is coming, and a new opening would cut the lost
    // line off: the wait is the check.
    QTest::qWait(150);
    QCOMPARE(lost.size(), 1);
    QVERIFY(rig.idle());
}

void ExchangeTest::waitDoesNotSpin() {
    PtyRig rig;
    const qint64 before = cpuNs();
    for (int i = 0; i < 3; ++i) {
        relay::testing::transactWaiting(rig.exchange, "2;1;\r");
    }
    const qint64 perExchange = (cpuNs() - before) / 3;
    // A busy wait costs the whole 100 ms; a blocking one well under a millisecond.
    QVERIFY2(perExchange < 20 * kMs, qPrintable(QString::number(perExchange / 1e6)));
}

QTEST_GUILESS_MAIN(ExchangeTest)
#include "exchange_test.moc"
