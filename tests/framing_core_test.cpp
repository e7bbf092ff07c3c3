// The framing core on explicit times: each row is a schedule of commands, arriving bytes,
// lost lines and stalls, each at its moment in milliseconds, and the traffic log lines it must
// give, each with the moment it was logged. Time is played as a perfect timer would: every
// deadline the core names is met at its moment, except across a stall.

#include <QtTest>

#include "link/framing_core.h"

using namespace std::chrono_literals;
using relay::link::FramingCore;

namespace {

// One step of a schedule. `ms` is an absolute moment, not a gap since the previous step, and a
// schedule must list its steps in time order because the player doesn't sort them. `wireMs` and
// `replyWaitMs` are read for `Command` alone.
struct Event {
    enum What { Command, Bytes, StalledBytes, CutCommand, Lost } what;
    int ms;
    QByteArray bytes;
    int wireMs = 0;
    int replyWaitMs = 0;
};
using Schedule = QList<Event>;

Event command(int ms, const QByteArray& text, int wireMs = 0) {
    return {Event::Command, ms, text, wireMs};
}
// A command over a network line, whose reply's first byte is awaited for `replyWaitMs`.
Event networkCommand(int ms, const QByteArray& text, int replyWaitMs, int wireMs = 0) {
    // The parameters and the fields are in opposite order: the caller gives the reply wait first,
    // while `Event` holds the wire time before it. Swapping them here would still compile, as both
    // are plain ints.
    return {Event::Command, ms, text, wireMs, replyWaitMs};
}
Event bytes(int ms, const QByteArray& text) {
    return {Event::Bytes, ms, text, 0};
}
// Bytes that came while the thread was held up: seen at `ms`, with every deadline since the
// last event not yet met (the tick comes after the bytes are taken up).
Event stalledBytes(int ms, const QByteArray& text) {
    return {Event::StalledBytes, ms, text, 0};
}
Event cut(int ms, const QByteArray& handed) {
    return {Event::CutCommand, ms, handed, 0};
}
Event lost(int ms) {
    return {Event::Lost, ms, {}, 0};
}

// Counts from the clock's zero instant, so the number `shown` prints is the same number the
// schedule uses.
FramingCore::Instant at(int ms) {
    return FramingCore::Instant{} + std::chrono::milliseconds(ms);
}

// "105 [<] 3;1;\r"
QByteArray shown(const FramingCore::Line& line) {
    const qint64 ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(line.at.time_since_epoch()).count();
    // Every kind other than `Sent` gets the same prefix, so a row can't tell a reply from bytes
    // that no command awaited. An empty reply shows as the prefix alone, for example "100 [<] ".
    const char* prefix = line.kind == FramingCore::LineKind::Sent ? "[>] " : "[<] ";
    return QByteArray::number(ms) + ' ' + prefix + line.bytes;
}

// Plays one schedule against one core. The core and the log keep their state after `play`, so each
// schedule needs a fresh player.
class Player {
public:
    QList<QByteArray> play(const Schedule& schedule) {
        for (const Event& event : schedule) {
            // A stall is the case where the timer fired late, so overdue deadlines are left
            // standing here and the bytes reach the core first.
            if (event.what != Event::StalledBytes) {
                meetDeadlinesUntil(at(event.ms));
            }
            apply(event);
        }
        // With no events left, time jumps from deadline to deadline until the core names none.
        // This brings out the last reply or tail, and it ends only if each `advance` finally
        // leaves nothing due.
        while (const auto due = core_.deadline()) {
            core_.advance(*due);
            collect();
        }
        return log_;
    }

private:
    void meetDeadlinesUntil(FramingCore::Instant end) {
        // The bound is inclusive: a deadline at the very moment of an event is met before it. With
        // "a" at 10 and "b" at 110, "a" is framed at 110 before "b" is handed in. The deadline is
        // read again each round because advancing changes it.
        for (auto due = core_.deadline(); due && *due <= end; due = core_.deadline()) {
            core_.advance(*due);
            collect();
        }
    }

    void apply(const Event& event) {
        switch (event.what) {
            case Event::Command:
                // Bytes still unframed must be logged before the command, or they would pass for
                // its reply. "stale" at 0 and a command at 50 give "50 [<] stale" and then the
                // sent line.
                core_.takeUpUnframed(at(event.ms));
                core_.commandSent(event.bytes, at(event.ms),
                                  std::chrono::milliseconds(event.wireMs),
                                  std::chrono::milliseconds(event.replyWaitMs));
                break;
            case Event::Bytes:
                core_.receive(event.bytes, at(event.ms));
                break;
            case Event::StalledBytes:
                // The order matters: a command sent at 0 is due at 100, but bytes seen at 300 move
                // the end to 400, so the tick at 300 frames nothing. Ticking first would meet the
                // overdue wait without them.
                core_.receive(event.bytes, at(event.ms));
                core_.advance(at(event.ms));  // the late tick
                break;
            case Event::CutCommand:
                core_.commandCut(event.bytes, at(event.ms));
                break;
            case Event::Lost:
                core_.frameAll(at(event.ms));
                break;
        }
        // Collecting after each event, as after each deadline, keeps the log in the order in which
        // the core framed its lines.
        collect();
    }

    void collect() {
        for (const FramingCore::Line& line : core_.takeLines()) {
            log_.append(shown(line));
        }
    }

    FramingCore core_;
    QList<QByteArray> log_;
};

// The letters cycle with their position, so a lost or shifted byte changes the text. In a text of
// 300, the part from index 255 on starts at 'v', since 255 % 26 is 21.
QByteArray letters(int count) {
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        text += char('a' + i % 26);
    }
    return text;
}

}  // namespace

// QTest stores a row's cells by metatype, so the type is declared here for `addColumn` and
// `QFETCH`. The macro has to stand at global scope.
Q_DECLARE_METATYPE(Schedule)

class FramingCoreTest : public QObject {
    Q_OBJECT

private slots:
    // QTest pairs this slot with the test by the `_data` suffix and runs the test once per row, so
    // the two names must change together.
    void schedulesGiveTheirLines_data();
    void schedulesGiveTheirLines();
    void deadlineFollowsTheLastByteAndTheCommand();
};

void FramingCoreTest::schedulesGiveTheirLines_data() {
    QTest::addColumn<Schedule>("schedule");
    QTest::addColumn<QList<QByteArray>>("log");

    QTest::newRow("reply at once ends a silence after its last byte")
        << Schedule{command(0, "2;3;\r"), bytes(5, "3;1;\r")}
        << QList<QByteArray>{"0 [>] 2;3;\r", "105 [<] 3;1;\r"};
    // The gaps of 60 and 80 ms stay under the silence of 100, so each piece restarts it and the
    // reply ends at 150 + 100.
    QTest::newRow("reply in pieces, gaps under the silence")
        << Schedule{command(0, "2;3;\r"), bytes(10, "3"), bytes(70, ";1"), bytes(150, ";\r")}
        << QList<QByteArray>{"0 [>] 2;3;\r", "250 [<] 3;1;\r"};
    QTest::newRow("silent board") << Schedule{command(0, "2;1;\r")}
                                  << QList<QByteArray>{"0 [>] 2;1;\r", "100 [<] "};
    QTest::newRow("a gap of a silence ends the reply; the rest is a line of its own")
        << Schedule{command(0, "2;1;\r"), bytes(10, "1;"), bytes(190, "late\r"),
                    command(400, "2;2;\r"), bytes(405, "2;0;\r")}
        << QList<QByteArray>{"0 [>] 2;1;\r", "110 [<] 1;", "290 [<] late\r", "400 [>] 2;2;\r",
                             "505 [<] 2;0;\r"};
    QTest::newRow("a gap of exactly a silence ends the reply")
        << Schedule{command(0, "C\r"), bytes(10, "a"), bytes(110, "b")}
        << QList<QByteArray>{"0 [>] C\r", "110 [<] a", "210 [<] b"};
    // The explicit length of 6 is needed: built from the literal alone, the array would stop at
    // the zero byte.
    QTest::newRow("zero byte inside a reply")
        << Schedule{command(0, "2;7;\r"), bytes(5, QByteArray("7\0;1;\r", 6))}
        << QList<QByteArray>{"0 [>] 2;7;\r", "105 [<] " + QByteArray("7\0;1;\r", 6)};
    QTest::newRow("long reply cut at 255 bytes at once, the rest after its silence")
        << Schedule{command(0, "2;1;\r"), bytes(5, letters(300))}
        << QList<QByteArray>{"0 [>] 2;1;\r", "5 [<] " + letters(255),
                             "105 [<] " + letters(300).mid(255)};
    // The second piece brings 200 + 55 = 255 bytes, so the reply ends at 30. No empty line
    // follows, which shows that the wait ended with it.
    QTest::newRow("a reply of exactly 255 bytes ends at once")
        << Schedule{command(0, "2;1;\r"), bytes(5, letters(200)), bytes(30, letters(55))}
        << QList<QByteArray>{"0 [>] 2;1;\r", "30 [<] " + letters(200) + letters(55)};
    QTest::newRow("unsolicited bytes are logged after their silence")
        << Schedule{bytes(0, "#\r"), command(200, "3;1;D;\r"), bytes(210, "OK\r")}
        << QList<QByteArray>{"100 [<] #\r", "200 [>] 3;1;D;\r", "310 [<] OK\r"};
    QTest::newRow("unsolicited bytes beyond 255 are cut the same way")
        << Schedule{bytes(0, letters(260))}
        << QList<QByteArray>{"0 [<] " + letters(255), "100 [<] " + letters(260).mid(255)};
    QTest::newRow("unframed bytes are logged before the next command")
        << Schedule{bytes(0, "stale"), command(50, "3;0;L;\r"), bytes(55, "OK\r")}
        << QList<QByteArray>{"50 [<] stale", "50 [>] 3;0;L;\r", "155 [<] OK\r"};
    QTest::newRow("a tail after the next command was sent is that command's reply")
        << Schedule{command(0, "A\r"), bytes(10, "1;"), command(120, "B\r"), bytes(150, "tail")}
        << QList<QByteArray>{"0 [>] A\r", "110 [<] 1;", "120 [>] B\r", "250 [<] tail"};
    QTest::newRow("bytes seen after a stall start their silence when seen")
        << Schedule{command(0, "2;3;\r"), stalledBytes(300, "3;1;\r")}
        << QList<QByteArray>{"0 [>] 2;3;\r", "400 [<] 3;1;\r"};
    QTest::newRow("silent board: the wait starts once the command has left the line")
        << Schedule{command(0, "3;1;L;0;\r", 150)}
        << QList<QByteArray>{"0 [>] 3;1;L;0;\r", "250 [<] "};
    QTest::newRow("a reply after the command has left")
        << Schedule{command(0, "3;1;L;0;\r", 150), bytes(160, "OK\r")}
        << QList<QByteArray>{"0 [>] 3;1;L;0;\r", "260 [<] OK\r"};
    // The later of two ends counts: the byte's silence is over at 120, the command's at 150 + 100
    // = 250.
    QTest::newRow("bytes while the command goes out do not end the wait early")
        << Schedule{command(0, "3;1;L;0;\r", 150), bytes(20, "x")}
        << QList<QByteArray>{"0 [>] 3;1;L;0;\r", "250 [<] x"};
    QTest::newRow("line lost during a wait: what came is the reply")
        << Schedule{command(0, "2;1;\r"), bytes(5, "2;"), lost(40)}
        << QList<QByteArray>{"0 [>] 2;1;\r", "40 [<] 2;"};
    QTest::newRow("line lost while nothing waits: unframed bytes are logged")
        << Schedule{bytes(0, "abc"), lost(30)} << QList<QByteArray>{"30 [<] abc"};
    QTest::newRow("a cut write logs what was handed over and awaits nothing")
        << Schedule{cut(0, "3;1"), bytes(10, "x")} << QList<QByteArray>{"0 [>] 3;1", "110 [<] x"};

    // A network line: the reply's first byte may take longer than the silence to come.
    QTest::newRow("network: the first byte is awaited for the reply wait")
        << Schedule{networkCommand(0, "2;3;\r", 1000), bytes(160, "3;1;\r")}
        << QList<QByteArray>{"0 [>] 2;3;\r", "260 [<] 3;1;\r"};
    QTest::newRow("network: a silent board's reply is empty after the reply wait")
        << Schedule{networkCommand(0, "2;3;\r", 1000), bytes(1010, "late\r")}
        << QList<QByteArray>{"0 [>] 2;3;\r", "1000 [<] ", "1110 [<] late\r"};
    // The first byte at 160 replaces the long wait with the silence, so the reply ends at 240 +
    // 100 = 340, not at 1000.
    QTest::newRow("network: from the first byte on the silence decides")
        << Schedule{networkCommand(0, "2;3;\r", 1000), bytes(160, "3;"), bytes(240, "1;\r"),
                    bytes(400, "x")}
        << QList<QByteArray>{"0 [>] 2;3;\r", "340 [<] 3;1;\r", "500 [<] x"};
    QTest::newRow("network: the reply wait counts once the command has left the line")
        << Schedule{networkCommand(0, "3;1;L;0;\r", 1000, 150)}
        << QList<QByteArray>{"0 [>] 3;1;L;0;\r", "1150 [<] "};
    // The longer of the two waits holds: 100 against 40.
    QTest::newRow("network: a reply wait shorter than the silence changes nothing")
        << Schedule{networkCommand(0, "2;1;\r", 40)}
        << QList<QByteArray>{"0 [>] 2;1;\r", "100 [<] "};
    // State queries one after the other over a round trip of 160 ms: by the silence alone
    // each reply lands on the next query; with the reply wait each gets its own.
    QTest::newRow("round trip of 160 ms, serial rule: replies land on the next query")
        << Schedule{command(0, "2;1;\r"), command(100, "2;2;\r"), bytes(160, "1;1;\r"),
                    command(200, "2;3;\r"), bytes(260, "2;0;\r")}
        << QList<QByteArray>{"0 [>] 2;1;\r",   "100 [<] ",       "100 [>] 2;2;\r",
                             "200 [<] 1;1;\r", "200 [>] 2;3;\r", "360 [<] 2;0;\r"};
    // The first reply ends at 160 + 100 = 260, the moment of the second query. The player meets
    // that deadline first, so the reply is logged ahead of the query.
    QTest::newRow("round trip of 160 ms, reply wait: each query its own reply")
        << Schedule{networkCommand(0, "2;1;\r", 1000), bytes(160, "1;1;\r"),
                    networkCommand(260, "2;2;\r", 1000), bytes(420, "2;0;\r")}
        << QList<QByteArray>{"0 [>] 2;1;\r", "260 [<] 1;1;\r", "260 [>] 2;2;\r", "520 [<] 2;0;\r"};

    // A board that never falls silent: ten bytes every 2 ms for 100 ms.
    Schedule flood{command(0, "2;1;\r")};
    QByteArray flooded;
    // Fifty pieces make 500 bytes. The piece at 52 brings the total to 260, leaving 5 after the
    // cut; the remaining 240 make 245, still under the limit, so that line ends by silence at 100
    // + 100.
    for (int ms = 2; ms <= 100; ms += 2) {
        flood.append(bytes(ms, "0123456789"));
        flooded += "0123456789";
    }
    // The 255th byte comes with the piece at 52 ms, the 510th at 102 ms... at 100 ms: 500.
    QTest::newRow("a board that never falls silent cannot hold the wait")
        << flood
        << QList<QByteArray>{"0 [>] 2;1;\r", "52 [<] " + flooded.left(255),
                             "200 [<] " + flooded.mid(255)};
}

void FramingCoreTest::schedulesGiveTheirLines() {
    QFETCH(Schedule, schedule);
    QFETCH(QList<QByteArray>, log);
    QCOMPARE(Player().play(schedule), log);
}

// What the shell arms its timer with: the core never asks to be woken too early.
void FramingCoreTest::deadlineFollowsTheLastByteAndTheCommand() {
    FramingCore core;
    QVERIFY(!core.deadline());
    core.receive("x", at(0));
    QCOMPARE(core.deadline(), at(100));
    core.receive("y", at(60));
    QCOMPARE(core.deadline(), at(160));
    // One millisecond before the deadline nothing may be framed, so both bytes are still held.
    core.advance(at(159));
    QCOMPARE(core.unframedBytes(), 2);
    core.takeUpUnframed(at(170));
    QVERIFY(!core.deadline());

    // The wait ends at 200 + 80 on the wire + 100 of silence = 380. The byte at 210 would end at
    // 310 and leaves that alone; the one at 300 moves it to 400.
    core.commandSent("C\r", at(200), 80ms);
    QCOMPARE(core.deadline(), at(380));
    core.receive("z", at(210));
    QCOMPARE(core.deadline(), at(380));
    core.receive("z", at(300));
    QCOMPARE(core.deadline(), at(400));
    // Giving up the wait keeps the two bytes already received, so a deadline remains although no
    // reply is awaited.
    core.abandonWait();
    QCOMPARE(core.deadline(), at(400));  // the bytes still end by their silence
    QVERIFY(!core.awaitingReply());
}

// No application object or event loop is needed, since every moment is passed in by hand. The moc
// include below is required because the `Q_OBJECT` class is defined in a source file.
QTEST_APPLESS_MAIN(FramingCoreTest)
#include "framing_core_test.moc"
