// The simulated board: its logic on made-up time points, and the running program on a real
// pseudo-terminal, opened here the way the panel opens its port.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "tools/board-sim/board_state.h"
#include "tools/board-sim/line_assembler.h"
#include "tools/board-sim/options.h"
#include "tools/board-sim/ticker.h"
#include "tools/board-sim/transmitter.h"

using namespace relay::sim;
using namespace std::chrono_literals;
using relay::link::PowerUpMode;

namespace {

// A fixed moment an hour past the clock's epoch. The logic tests count from it and pass the time
// in, so they need no sleeping, and it can't be mistaken for a default-made TimePoint.
const TimePoint kStart = TimePoint{} + 1h;

// The relays' states as "1000000" (relay 1 first).
QString relayStates(const Board& board) {
    QString text;
    for (int relay = 1; relay <= relay::link::kRelayCount; ++relay) {
        text += board.isOn(relay) ? u'1' : u'0';
    }
    return text;
}

// All lines are handled at the same moment, so a timing set by one line is still running for the
// next: "3;7;L;500;" followed by "2;7;" reads 1. The board is changed in place, for the caller to
// inspect afterwards.
QByteArrayList repliesTo(Board& board, const QByteArrayList& lines) {
    QByteArrayList replies;
    for (const QByteArray& line : lines) {
        replies << board.handleLine(line, kStart).reply;
    }
    return replies;
}

// Marks an overlong line in the tables of received lines.
const QByteArray kOverlong = "<overlong>";

// One assembler takes all the chunks, so a line begun in one chunk can end in a later one. An
// overlong line is shown by the marker, whatever text came with it.
QByteArrayList assembled(const QByteArrayList& chunks) {
    LineAssembler assembler;
    QByteArrayList lines;
    for (const QByteArray& chunk : chunks) {
        for (const ReceivedLine& line : assembler.feed(chunk)) {
            lines << (line.overlong ? kOverlong : line.text);
        }
    }
    return lines;
}

// What a test line of `taken` bytes at a time receives from the transmitter at `now`.
QByteArray transmitted(Transmitter& transmitter, TimePoint now, qsizetype taken = 1 << 20) {
    QByteArray line;
    // The callback plays the line: its return value tells the transmitter how many of the offered
    // bytes were taken. A small `taken` acts as a line that is full, and the rest has to come in a
    // later call.
    transmitter.transmit(now, [&line, taken](const char* bytes, qsizetype count) {
        const qsizetype accepted = std::min(count, taken);
        line.append(bytes, accepted);
        return accepted;
    });
    return line;
}

// `bytes` cut into whole pieces from `known`, or nothing when something else is in there
// (such as chatter in the middle of a reply).
std::optional<QByteArrayList> splitInto(QByteArray bytes, const QByteArrayList& known) {
    QByteArrayList pieces;
    while (!bytes.isEmpty()) {
        // The first known piece that fits is taken and not reconsidered, so no known piece may be
        // the start of another, and none may be empty, or the loop would not advance. "1;#\r1;\r"
        // fails at once against "1;1;\r" and "#\r", because neither starts it.
        const auto piece = std::find_if(known.begin(), known.end(), [&bytes](const QByteArray& k) {
            return bytes.startsWith(k);
        });
        if (piece == known.end()) {
            return std::nullopt;
        }
        pieces << *piece;
        bytes.remove(0, piece->size());
    }
    return pieces;
}

const QByteArray kChatter = "#\r";

// Takes its own copy of the list and keeps the order of what is left, so the replies can be
// compared in the order they were sent.
QByteArrayList withoutChatter(QByteArrayList pieces) {
    pieces.removeAll(kChatter);
    return pieces;
}

// The panel's side of the running board's pseudo-terminal.
class Port {
public:
    // MadeRaw sets raw mode from the test's side. AsFound leaves the terminal as the board set it
    // up, for the test that the board did so itself.
    enum class Settings { MadeRaw, AsFound };

    // O_NONBLOCK lets a read with nothing there return at once, which readAvailable relies on.
    // O_NOCTTY keeps the terminal from becoming the test's controlling one. A failed open leaves a
    // negative descriptor, which isOpen reports.
    explicit Port(const QString& path, Settings settings = Settings::MadeRaw)
        : fd_(open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios raw{};
        if (fd_ >= 0 && settings == Settings::MadeRaw && tcgetattr(fd_, &raw) == 0) {
            // Raw mode turns off echo, line buffering and the change of CR to LF, so the bytes
            // read are the bytes the board wrote.
            cfmakeraw(&raw);
            tcsetattr(fd_, TCSANOW, &raw);
        }
    }
    ~Port() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // The destructor closes the descriptor, so a copy would close it a second time, perhaps after
    // the number had been given to another file.
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // A write that takes part of the bytes counts as a failure; the rest is not tried again.
    bool send(const QByteArray& bytes) {
        return write(fd_, bytes.constData(), bytes.size()) == bytes.size();
    }

    // Each read as it came, until `count` bytes are in or `timeoutMs` has passed.
    std::vector<QByteArray> readChunks(qsizetype count, int timeoutMs) {
        std::vector<QByteArray> chunks;
        qsizetype total = 0;
        QElapsedTimer clock;
        clock.start();
        // The time limit covers the whole call: each wait gets what is left of it. `count` is when
        // to stop asking, not a cap, since one read may bring more. The read that finds the line
        // hung up still adds its empty chunk, so check hungUp() before counting chunks.
        while (total < count && !hungUp_ && waitReadable(timeoutMs - clock.elapsed())) {
            chunks.push_back(readAvailable());
            total += chunks.back().size();
        }
        return chunks;
    }

    // May return fewer bytes than asked for when time runs out, or more when they arrived
    // together. Comparing the result with the exact reply therefore also catches extra bytes that
    // came in the same read.
    QByteArray read(qsizetype count, int timeoutMs) {
        QByteArray bytes;
        for (const QByteArray& chunk : readChunks(count, timeoutMs)) {
            bytes += chunk;
        }
        return bytes;
    }

    // Everything that arrives within `ms`.
    QByteArray readFor(int ms) { return read(1 << 20, ms); }
    // What arrives until `enough` holds of it, or `timeoutMs` has passed.
    QByteArray readUntil(const std::function<bool(const QByteArray&)>& enough, int timeoutMs) {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        // The condition is tried before the first wait and after each read. The call also returns
        // when time is up or the line hangs up, so callers test the condition again on the result.
        while (!enough(bytes) && !hungUp_ && waitReadable(timeoutMs - clock.elapsed())) {
            bytes += readAvailable();
        }
        return bytes;
    }

    // A time of zero or less is answered without polling, because poll takes a negative timeout as
    // "wait forever". A hang-up with no data to read, or a poll cut short by a signal, counts as
    // not readable.
    bool waitReadable(qint64 timeoutMs) {
        pollfd watched{fd_, POLLIN, 0};
        return timeoutMs > 0 && poll(&watched, 1, static_cast<int>(timeoutMs)) == 1 &&
               (watched.revents & POLLIN);
    }

    // What is there now; a read that finds the other end gone (end of file, or EIO once
    // the board's side of the pseudo-terminal is closed) marks the line hung up.
    QByteArray readAvailable() {
        char bytes[4096];
        // The `::` is needed: inside the class, plain read would name the member function.
        const ssize_t count = ::read(fd_, bytes, sizeof bytes);
        // EAGAIN (nothing there yet) and EINTR (interrupted) leave the line in use; the caller
        // gets no bytes and may ask again.
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
            hungUp_ = true;
        }
        return count > 0 ? QByteArray(bytes, count) : QByteArray();
    }
    bool hungUp() const { return hungUp_; }

private:
    int fd_;
    bool hungUp_ = false;
};

// The program, started for one test and always ended by the time the test is over.
class RunningBoard {
public:
    // A failed QVERIFY or QCOMPARE returns from the test at once, so the end of the program is
    // tied to this object's lifetime. The wait after kill lets QProcess see the exit before it is
    // destroyed.
    ~RunningBoard() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    // Starts the program and reads the port's path from its first line of output.
    bool start(const QStringList& arguments) {
        // The program's path comes from the environment; without it start() fails with a message
        // in `problem` instead of running something else.
        const QString program = qEnvironmentVariable("RELAY_BOARD_SIM");
        if (program.isEmpty()) {
            problem = QStringLiteral("RELAY_BOARD_SIM does not name the program");
            return false;
        }
        process.start(program, arguments);
        // This wait also covers a program that can't be started or ends without output: no line
        // comes, and errorString() says why.
        if (!waitForLine(5000)) {
            problem = QStringLiteral("no device path printed: ") + process.errorString();
            return false;
        }
        slavePath = QString::fromUtf8(process.readLine()).trimmed();
        return !slavePath.isEmpty();
    }

    // Waits for `wanted` among the next lines of output.
    bool waitForOutput(const QString& wanted, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (waitForLine(timeoutMs - clock.elapsed())) {
            // Lines that don't match are read and dropped, so several waits on one board must
            // follow the order in which it prints. An earlier line can't be found again.
            if (QString::fromUtf8(process.readLine()).trimmed() == wanted) {
                return true;
            }
        }
        return false;
    }

    // The program's state, status and error output, for a failure's message.
    QString account() {
        // Gives a program that is just ending up to a second to do so, so that the status and exit
        // code below are the final ones.
        process.waitForFinished(1000);
        return QStringLiteral("board %1, exit status %2 code %3, stderr: %4")
            .arg(process.state() == QProcess::Running ? QStringLiteral("running")
                                                      : QStringLiteral("ended"))
            .arg(process.exitStatus())
            .arg(process.exitCode())
            .arg(QString::fromLocal8Bit(process.readAllStandardError()));
    }

    // Both conditions matter: a program ended by a signal it did not handle reports CrashExit, and
    // one that stopped on an error reports a code other than 0.
    bool endsCleanlyWithin(int timeoutMs) {
        return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QProcess process;
    QString slavePath;
    QString problem;

private:
    bool waitForLine(qint64 timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        // New output may hold just part of a line, so the wait repeats until a full one is
        // buffered. A line already there is accepted even when no time is left.
        while (!process.canReadLine()) {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0 || !process.waitForReadyRead(static_cast<int>(left))) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with `_data` fills the rows for its
// namesake. The first group drives the board's parts directly at made-up times; the second starts
// the program and talks to it through its terminal, so there the time limits are real.
class BoardSimTest : public QObject {
    Q_OBJECT

private slots:
    void boardAnswers_data();
    void boardAnswers();
    void changesAreReported_data();
    void changesAreReported();
    void timedSwitchOnEndsAfterItsTime();
    void laterOrderReplacesTiming_data();
    void laterOrderReplacesTiming();
    void linesAreAssembled_data();
    void linesAreAssembled();
    void replyPiecesFallDueApart();
    void slowLineGetsReplyWholeWithoutChatterInside();
    void unaskedBytesKeepTheirBeatAfterAStall();
    void optionsAreRead_data();
    void optionsAreRead();

    void programAnswersOnItsPort();
    void timedSwitchOnEndsInTheRunningProgram();
    void portIsRawBeforeItIsOpened();
    void portCanBeClosedAndReopened();
    void replyArrivesInPieces();
    void replyDelayHoldsTheAnswer();
    void silentBoardSendsNothing();
    void chatterComesUnasked();
    void floodNeverFallsSilent();
    void stopSignalEndsCleanly_data();
    void stopSignalEndsCleanly();
    void maxSecondsEndsTheProgram();
};

// Each row gives the lines sent to a fresh board, the reply to each in order, and what the board
// holds at the end: the relays' states, relay 1 first, and the power-up mode.
void BoardSimTest::boardAnswers_data() {
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<QString>("states");
    QTest::addColumn<PowerUpMode>("mode");

    const auto ok = QByteArray(kOkReply);
    const auto erro = QByteArray(kErrorReply);
    const auto last = PowerUpMode::RestoreLast;

    QTest::newRow("fresh board reads off")
        << QByteArrayList{"2;1;", "2;7;"} << QByteArrayList{"1;0;\r", "7;0;\r"} << "0000000"
        << last;
    QTest::newRow("latched on, query reads 1")
        << QByteArrayList{"3;4;L;0;", "2;4;"} << QByteArrayList{ok, "4;1;\r"} << "0001000" << last;
    // A timing field that is present but empty means the same as 0. With the field missing
    // altogether ("3;1;L;" below), the line is refused.
    QTest::newRow("empty timing latches")
        << QByteArrayList{"3;2;L;;", "2;2;"} << QByteArrayList{ok, "2;1;\r"} << "0100000" << last;
    QTest::newRow("timed on reads on while it runs")
        << QByteArrayList{"3;7;L;500;", "2;7;"} << QByteArrayList{ok, "7;1;\r"} << "0000001"
        << last;
    QTest::newRow("leading zeros are a number")
        << QByteArrayList{"3;1;L;00;"} << QByteArrayList{ok} << "1000000" << last;
    QTest::newRow("one off, others kept")
        << QByteArrayList{"3;4;L;0;", "3;5;L;0;", "3;4;D;", "2;4;", "2;5;"}
        << QByteArrayList{ok, ok, ok, "4;0;\r", "5;1;\r"} << "0000100" << last;
    // The order for all relays has no timing field, unlike the one for a single relay; the refused
    // rows below hold the versions that add one.
    QTest::newRow("all on") << QByteArrayList{"3;0;L;"} << QByteArrayList{ok} << "1111111" << last;
    QTest::newRow("all off") << QByteArrayList{"3;0;L;", "3;0;D;"} << QByteArrayList{ok, ok}
                             << "0000000" << last;
    QTest::newRow("power-up all on kept")
        << QByteArrayList{"1;1;2;"} << QByteArrayList{ok} << "0000000" << PowerUpMode::AllOn;
    QTest::newRow("power-up all off kept")
        << QByteArrayList{"1;1;3;"} << QByteArrayList{ok} << "0000000" << PowerUpMode::AllOff;
    QTest::newRow("power-up back to last state")
        << QByteArrayList{"1;1;3;", "1;1;1;"} << QByteArrayList{ok, ok} << "0000000" << last;

    // Relay 3 is on before each refused line: a line read wrongly as a switch-off, a
    // switch-on of another relay or a power-up change would show.
    const struct {
        const char* name;
        QByteArray line;
    } refused[] = {
        {"empty line", ""},
        {"unknown class", "4;3;"},
        {"no closing ';'", "3;3;D"},
        {"byte after the last ';'", "3;3;D;x"},
        {"relay 8", "3;8;L;0;"},
        {"relay written 03", "3;03;D;"},
        {"query of relay 0", "2;0;"},
        {"query with a field too many", "2;3;1;"},
        {"unknown action", "3;3;X;"},
        {"action in lower case", "3;3;d;"},
        {"switch-off with a timing", "3;3;D;0;"},
        {"all off with a timing", "3;0;D;;"},
        {"all on with a timing", "3;0;L;0;"},
        {"switch-on without timing field", "3;1;L;"},
        {"timing not a number", "3;1;L;abc;"},
        {"negative timing", "3;1;L;-5;"},
        {"timing with a space", "3;1;L; 5;"},
        {"timing beyond 32 bits", "3;1;L;2147483648;"},
        {"power-up of target 2", "1;2;2;"},
        {"power-up mode 4", "1;1;4;"},
        {"power-up mode 0", "1;1;0;"},
    };
    // Each refused line stands between a switch-on of relay 3 and a query of it, so a row expects
    // OK, ERRO and "3;1;\r", with the states still "0010000" and the mode unchanged. The
    // 2147483648 row is the first value past a signed 32-bit integer.
    for (const auto& row : refused) {
        QTest::newRow(row.name) << QByteArrayList{"3;3;L;0;", row.line, "2;3;"}
                                << QByteArrayList{ok, erro, "3;1;\r"} << "0010000" << last;
    }
}

void BoardSimTest::boardAnswers() {
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArrayList, replies);
    QFETCH(QString, states);
    QFETCH(PowerUpMode, mode);

    Board board;
    const QByteArrayList got = repliesTo(board, lines);
    QCOMPARE(got, replies);
    QCOMPARE(relayStates(board), states);
    QCOMPARE(board.powerUpMode(), mode);
    // The panel reads the state at the third byte of a query's reply and nowhere else.
    for (const QByteArray& reply : got) {
        // Picks out the query replies: "4;1;\r" has five bytes and ends in ";\r". "ERRO\r" has
        // five as well but no ';' before its CR, and "OK\r" is shorter.
        if (reply.endsWith(";\r") && reply.size() == 5) {
            const int relay = reply.at(0) - '0';
            // The board is asked after all lines have run, so a row's query must come after the
            // last order that changes its relay. Otherwise an answer that was right when given
            // would differ from the final state here.
            QCOMPARE(relay::link::relayIsOn(reply), board.isOn(relay));
        }
    }
}

// Each row is one line sent to a fresh board, with the messages expected from it, word for word,
// because the program prints such messages and the tests further down wait for them.
void BoardSimTest::changesAreReported_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("changes");

    QTest::newRow("latched on") << QByteArray("3;3;L;0;") << QStringList{"Relé 3: ligado"};
    QTest::newRow("timed on") << QByteArray("3;3;L;250;")
                              << QStringList{"Relé 3: ligado por 250 ms"};
    // Relay 3 is off already on a fresh board and the order is still reported: the list tells
    // which orders were carried out, not which states differ. The row for restoring the last state
    // is alike, since that is a fresh board's mode.
    QTest::newRow("off") << QByteArray("3;3;D;") << QStringList{"Relé 3: desligado"};
    QTest::newRow("all on") << QByteArray("3;0;L;") << QStringList{"Todos os relés: ligados"};
    QTest::newRow("all off") << QByteArray("3;0;D;") << QStringList{"Todos os relés: desligados"};
    QTest::newRow("restore last") << QByteArray("1;1;1;")
                                  << QStringList{"Modo de energização: Último Estado"};
    QTest::newRow("all on at power-up")
        << QByteArray("1;1;2;") << QStringList{"Modo de energização: Todos Ligados"};
    QTest::newRow("all off at power-up")
        << QByteArray("1;1;3;") << QStringList{"Modo de energização: Todos Desligados"};
    QTest::newRow("query is no change") << QByteArray("2;3;") << QStringList{};
    QTest::newRow("refused line is no change") << QByteArray("3;9;L;0;") << QStringList{};
}

void BoardSimTest::changesAreReported() {
    QFETCH(QByteArray, line);
    QFETCH(QStringList, changes);

    Board board;
    QCOMPARE(board.handleLine(line, kStart).changes, changes);
}

void BoardSimTest::timedSwitchOnEndsAfterItsTime() {
    Board board;
    board.handleLine("3;5;L;500;", kStart);
    // The end is counted from the moment passed with the order: kStart plus 500 ms.
    QCOMPARE(board.nextTimingEnd(), std::optional(kStart + 500ms));

    // One millisecond early nothing ends, and at exactly 500 ms the timing is over, so the end
    // moment itself belongs to the ended side. A caller that wakes at nextTimingEnd() thus finds
    // the work due.
    QVERIFY(board.endTimings(kStart + 499ms).isEmpty());
    QVERIFY(board.isOn(5));

    QCOMPARE(board.endTimings(kStart + 500ms),
             QStringList{"Relé 5: desligado (fim da temporização de 500 ms)"});
    QCOMPARE(relayStates(board), "0000000");
    QCOMPARE(board.handleLine("2;5;", kStart + 500ms).reply, "5;0;\r");
    QCOMPARE(board.nextTimingEnd(), std::nullopt);
    // An ended timing is forgotten, so asking again much later does not report it twice.
    QVERIFY(board.endTimings(kStart + 10s).isEmpty());
}

void BoardSimTest::laterOrderReplacesTiming_data() {
    QTest::addColumn<QByteArray>("order");
    QTest::addColumn<int>("endsAfterMs");  // from the first switch-on; -1: no timing left
    QTest::addColumn<bool>("onAtTheEnd");

    QTest::newRow("latched on keeps it on") << QByteArray("3;5;L;0;") << -1 << true;
    QTest::newRow("off ends the timing") << QByteArray("3;5;D;") << -1 << false;
    QTest::newRow("all on keeps it on") << QByteArray("3;0;L;") << -1 << true;
    QTest::newRow("all off ends the timing") << QByteArray("3;0;D;") << -1 << false;
    // The second order comes 100 ms after the first and counts from its own moment: 100 + 1000 =
    // 1100 ms after the first switch-on.
    QTest::newRow("new timing restarts") << QByteArray("3;5;L;1000;") << 1100 << false;
    // In this row and the two after it the second line does not touch relay 5's timing, so the end
    // stays at the 500 ms of the first order.
    QTest::newRow("query leaves it running") << QByteArray("2;5;") << 500 << false;
    QTest::newRow("refused line leaves it running") << QByteArray("3;5;L;x;") << 500 << false;
    QTest::newRow("other relay leaves it running") << QByteArray("3;4;D;") << 500 << false;
}

void BoardSimTest::laterOrderReplacesTiming() {
    QFETCH(QByteArray, order);
    QFETCH(int, endsAfterMs);
    QFETCH(bool, onAtTheEnd);

    Board board;
    board.handleLine("3;5;L;500;", kStart);
    board.handleLine(order, kStart + 100ms);

    const auto expectedEnd =
        endsAfterMs < 0 ? std::nullopt : std::optional(kStart + milliseconds(endsAfterMs));
    QCOMPARE(board.nextTimingEnd(), expectedEnd);
    // At 600 ms a timing left at 500 ms has ended and is reported. One restarted to 1100 ms is
    // still running and a cancelled one has nothing to report, so for both the list is empty.
    QCOMPARE(board.endTimings(kStart + 600ms).isEmpty(), endsAfterMs != 500);
    // An hour later any timing left has run out, so the state read next is the lasting one: on if
    // the second order latched the relay, off otherwise.
    board.endTimings(kStart + 1h);
    QCOMPARE(board.isOn(5), onAtTheEnd);
}

void BoardSimTest::linesAreAssembled_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("lines");

    // Exactly at the limit, so that one byte more makes a line overlong; the rows below try both
    // sides of that edge.
    const QByteArray longest(LineAssembler::kLongestLine, 'x');

    QTest::newRow("no CR, no line") << QByteArrayList{"2;1;"} << QByteArrayList{};
    QTest::newRow("line over three reads")
        << QByteArrayList{"2", ";1", ";\r"} << QByteArrayList{"2;1;"};
    QTest::newRow("two lines in one read")
        << QByteArrayList{"2;1;\r3;0;D;\r"} << QByteArrayList{"2;1;", "3;0;D;"};
    // The LF after a CR, one at the start of a line and one in its middle all vanish: "\n2;\n2;\r"
    // gives "2;2;".
    QTest::newRow("LF dropped anywhere")
        << QByteArrayList{"2;1;\r\n", "\n2;\n2;\r"} << QByteArrayList{"2;1;", "2;2;"};
    QTest::newRow("bare CR is an empty line") << QByteArrayList{"\r"} << QByteArrayList{""};
    QTest::newRow("longest line kept") << QByteArrayList{longest + '\r'} << QByteArrayList{longest};
    // The 'y' is the first byte too many. Everything after it up to the CR belongs to the same
    // line, so the 10000 further bytes bring no second marker, and the line after the CR is read
    // as usual.
    QTest::newRow("overlong line answered once, next line read")
        << QByteArrayList{longest, "y", QByteArray(10000, 'z'), "\r2;1;\r"}
        << QByteArrayList{kOverlong, "2;1;"};
    QTest::newRow("overlong inside one read")
        << QByteArrayList{longest + "yy\r2;1;\r"} << QByteArrayList{kOverlong, "2;1;"};
}

void BoardSimTest::linesAreAssembled() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, lines);

    QCOMPARE(assembled(chunks), lines);
}

void BoardSimTest::replyPiecesFallDueApart() {
    // A delay of 100 ms, 3 pieces and 50 ms between them. The five bytes are cut into 1, 2 and 2,
    // due at 100, 150 and 200 ms.
    Transmitter transmitter({100ms, 3, 50ms});
    transmitter.sendReply("5;0;\r", kStart);

    QCOMPARE(transmitted(transmitter, kStart + 99ms), "");
    // Asking too early sends nothing and leaves the due time alone; once the last piece is out,
    // nothing is due any more.
    QCOMPARE(transmitter.nextDue(), std::optional(kStart + 100ms));
    QCOMPARE(transmitted(transmitter, kStart + 100ms), "5");
    QCOMPARE(transmitted(transmitter, kStart + 149ms), "");
    QCOMPARE(transmitted(transmitter, kStart + 150ms), ";0");
    QCOMPARE(transmitted(transmitter, kStart + 200ms), ";\r");
    QCOMPARE(transmitter.nextDue(), std::nullopt);

    // More pieces than bytes: one byte each, nothing lost.
    Transmitter bytewise({0ms, 10, 0ms});
    bytewise.sendReply("OK\r", kStart);
    // With no delay and no gap all the pieces are due at the same moment, so a single call sends
    // them all.
    QCOMPARE(transmitted(bytewise, kStart), "OK\r");
}

void BoardSimTest::slowLineGetsReplyWholeWithoutChatterInside() {
    Transmitter transmitter({});
    // Both replies are queued before anything is sent: eight bytes in all, against a line that
    // takes two at a time.
    transmitter.sendReply("1;1;\r", kStart);
    transmitter.sendReply("OK\r", kStart);

    // A line that takes two bytes per turn, with chatter offered at every turn.
    QByteArray line;
    for (int turn = 0; turn < 10; ++turn) {
        transmitter.offerUnsolicited("#\r");
        line += transmitted(transmitter, kStart, 2);
        if (turn == 0) {
            // After the first turn just "1;" of the first reply is out. The transmitter must know
            // that it stopped inside a reply, since chatter offered now may not go in between.
            QVERIFY(transmitter.blocked());
        }
    }
    // A last call without the small limit empties whatever is left, so the split below does not
    // meet a piece cut off at the end.
    line += transmitted(transmitter, kStart);
    QVERIFY(!transmitter.blocked());

    const auto pieces = splitInto(line, {"1;1;\r", "OK\r", "#\r"});
    QVERIFY2(pieces, line.constData());
    // Some chatter must have got through, or the check for chatter inside a reply would prove
    // nothing. How many of the ten offers were sent is left open.
    QVERIFY(pieces->contains("#\r"));
    QCOMPARE(withoutChatter(*pieces), (QByteArrayList{"1;1;\r", "OK\r"}));
}

// The beat of chatter and flood. A board held up past several beats sends at once when it
// runs again, then keeps its period from there: no burst of the missed beats, and no wait
// of a whole period either, which would leave the line silent for longer than the hold.
void BoardSimTest::unaskedBytesKeepTheirBeatAfterAStall() {
    Ticker ticker(50ms);
    QVERIFY(!ticker.fire(kStart));  // not started
    ticker.start(kStart);
    QVERIFY(!ticker.fire(kStart + 49ms));
    QVERIFY(ticker.fire(kStart + 50ms));
    QCOMPARE(ticker.next(), std::optional(kStart + 100ms));

    // The beats due from 100 to 350 ms were missed. The ticker fires once for all of them, not a
    // second time at the same moment, and the next beat is 370 + 50 = 420 ms, not the 400 ms of
    // the old rhythm.
    QVERIFY(ticker.fire(kStart + 370ms));
    QVERIFY(!ticker.fire(kStart + 370ms));
    QCOMPARE(ticker.next(), std::optional(kStart + 420ms));
}

void BoardSimTest::optionsAreRead_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("chatterMs");  // -1: none
    QTest::addColumn<int>("runForMs");   // -1: no limit
    QTest::addColumn<QString>("flags");  // "s" silent, "f" flood
    QTest::addColumn<QString>("link");

    // With no arguments a reply goes out at once in one piece. The gap of 20 ms is still set, and
    // counts when the number of pieces is raised.
    QTest::newRow("defaults") << QStringList{} << true << 0 << 1 << 20 << -1 << -1 << ""
                              << "";
    // Seconds may have a fraction and become milliseconds: "1.5" is 1500. The other times are
    // already in milliseconds.
    QTest::newRow("every option") << QStringList{"--link",    "/tmp/board", "--reply-delay", "40",
                                                 "--pieces",  "3",          "--piece-gap",   "150",
                                                 "--chatter", "250",        "--max-seconds", "1.5",
                                                 "--silent",  "--flood"}
                                  << true << 40 << 3 << 150 << 250 << 1500 << "sf"
                                  << "/tmp/board";
    // A limit of 0 seconds is a limit, not the absence of one, so 0 is expected here and not -1.
    QTest::newRow("value after '='") << QStringList{"--reply-delay=7", "--max-seconds=0"} << true
                                     << 7 << 1 << 20 << -1 << 0 << ""
                                     << "";

    // Each entry is a whole command line with one mistake: an unknown name, a missing or empty
    // value, one out of range or of the wrong kind, or a value given to a flag. "nan" needs its
    // own row because common number parsing accepts it.
    const QStringList mistakes[] = {
        {"--bogus"},
        {"silent"},
        {"--reply-delay"},
        {"--reply-delay", "-1"},
        {"--pieces", "0"},
        {"--pieces", "many"},
        {"--chatter", "0"},
        {"--max-seconds", "-1"},
        {"--max-seconds", "nan"},
        {"--link="},
        {"--piece-gap", "1.5"},
        {"--silent=yes"},
    };
    // The zeros and empty texts just fill the columns; the test returns before it reads them.
    for (const QStringList& arguments : mistakes) {
        QTest::newRow(qPrintable(arguments.join(u' ')))
            << arguments << false << 0 << 0 << 0 << 0 << 0 << ""
            << "";
    }
}

void BoardSimTest::optionsAreRead() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, understood);

    const ParsedOptions parsed = parseOptions(arguments);
    // Exactly one of the two is given: options with no message, or a message without options. The
    // test stops after a mistake, because `options` is then empty and must not be dereferenced.
    QCOMPARE(parsed.options.has_value(), understood);
    QCOMPARE(parsed.mistake.isEmpty(), understood);
    if (!understood) {
        return;
    }
    QFETCH(int, delayMs);
    QFETCH(int, pieces);
    QFETCH(int, gapMs);
    QFETCH(int, chatterMs);
    QFETCH(int, runForMs);
    QFETCH(QString, flags);
    QFETCH(QString, link);
    const Options& options = *parsed.options;
    QCOMPARE(options.replyShape.delay, milliseconds(delayMs));
    QCOMPARE(options.replyShape.pieces, pieces);
    QCOMPARE(options.replyShape.pieceGap, milliseconds(gapMs));
    // A missing period or limit becomes -1 ms, the table's sign for none.
    QCOMPARE(options.chatterPeriod.value_or(-1ms), milliseconds(chatterMs));
    QCOMPARE(options.runFor.value_or(-1ms), milliseconds(runForMs));
    QCOMPARE(options.silent, flags.contains(u's'));
    QCOMPARE(options.flood, flags.contains(u'f'));
    QCOMPARE(options.linkPath, link);
}

void BoardSimTest::programAnswersOnItsPort() {
    RunningBoard board;
    QVERIFY2(board.start({}), qPrintable(board.problem));
    Port port(board.slavePath);
    QVERIFY(port.isOpen());

    QVERIFY(port.send("3;4;L;0;\r"));
    QCOMPARE(port.read(3, 2000), "OK\r");
    // The board's messages come on its standard output, apart from the terminal, so they are
    // waited for separately.
    QVERIFY(board.waitForOutput("Relé 4: ligado", 2000));

    // A command that reaches the board in parts, then one ended CR LF.
    // Answered whole, as one line: a reply to the first part alone would come before it.
    QVERIFY(port.send("2;"));
    QVERIFY(port.send("4;\r"));
    QCOMPARE(port.read(5, 2000), "4;1;\r");
    QVERIFY(port.send("2;5;\r\n"));
    QCOMPARE(port.read(5, 2000), "5;0;\r");

    // There is no relay 9, so a well-formed query is refused, and the board must go on answering
    // after it.
    QVERIFY(port.send("2;9;\r"));
    QCOMPARE(port.read(5, 2000), "ERRO\r");
    // A sentinel: anything more after the ERRO would come before its reply.
    QVERIFY(port.send("2;1;\r"));
    QCOMPARE(port.read(5, 2000), "1;0;\r");
    QCOMPARE(port.readAvailable(), "");
}

void BoardSimTest::timedSwitchOnEndsInTheRunningProgram() {
    RunningBoard board;
    QVERIFY2(board.start({}), qPrintable(board.problem));
    Port port(board.slavePath);
    QVERIFY(port.isOpen());

    QElapsedTimer clock;
    // Started before the order is sent, so the time measured can't be shorter than the timing for
    // lack of a head start. The lower bound leaves 10 ms of slack under the 200 ms; there is no
    // tight upper bound, since a busy machine may be late.
    clock.start();
    QVERIFY(port.send("3;1;L;200;\r"));
    QCOMPARE(port.read(3, 2000), "OK\r");
    QVERIFY(board.waitForOutput("Relé 1: desligado (fim da temporização de 200 ms)", 3000));
    QVERIFY2(clock.elapsed() >= 190, qPrintable(QString::number(clock.elapsed())));
    // The message alone tells that the board announced the end; the query shows that the relay is
    // off as well.
    QVERIFY(port.send("2;1;\r"));
    QCOMPARE(port.read(5, 2000), "1;0;\r");
}

void BoardSimTest::portIsRawBeforeItIsOpened() {
    RunningBoard board;
    QVERIFY2(board.start({}), qPrintable(board.problem));
    // A terminal's usual settings would echo each reply back to the board (which would
    // answer it with ERRO, and so on) and hand the reader LF in place of CR.
    Port port(board.slavePath, Port::Settings::AsFound);
    QVERIFY(port.isOpen());

    QVERIFY(port.send("2;1;\r"));
    QCOMPARE(port.read(5, 2000), "1;0;\r");
    // A sentinel: an echoed reply would have been answered with ERRO before this one.
    QVERIFY(port.send("2;2;\r"));
    QCOMPARE(port.read(5, 2000), "2;0;\r");
    QCOMPARE(port.readAvailable(), "");
}

void BoardSimTest::portCanBeClosedAndReopened() {
    RunningBoard board;
    QVERIFY2(board.start({}), qPrintable(board.problem));
    {
        // The inner block closes the first port through its destructor before the second is
        // opened.
        Port port(board.slavePath);
        QVERIFY(port.isOpen());
        QVERIFY(port.send("3;6;L;0;\r"));
        QCOMPARE(port.read(3, 2000), "OK\r");
    }
    // The board keeps its own descriptor on the slave, so a close is nothing it waits out.
    Port reopened(board.slavePath);
    QVERIFY(reopened.isOpen());
    QVERIFY(reopened.send("2;6;\r"));
    // Relay 6 still reads on: the board kept its state while no one had the port open, and it is
    // the same process that answers.
    QCOMPARE(reopened.read(5, 2000), "6;1;\r");
    QCOMPARE(board.process.state(), QProcess::Running);
}

void BoardSimTest::replyArrivesInPieces() {
    RunningBoard board;
    QVERIFY2(board.start({"--pieces", "3", "--piece-gap", "150"}), qPrintable(board.problem));
    Port port(board.slavePath);
    QVERIFY(port.isOpen());

    QVERIFY(port.send("2;5;\r"));
    QElapsedTimer clock;
    clock.start();
    // The time of the first piece is taken when it arrives, so the time the board needs to read
    // the command does not count towards the gaps.
    QVERIFY(port.waitReadable(2000));
    const qint64 firstAt = clock.elapsed();
    std::vector<QByteArray> pieces{port.readAvailable()};
    // The first piece of this five-byte reply is one byte, which leaves four to collect.
    for (const QByteArray& piece : port.readChunks(4, 2000)) {
        pieces.push_back(piece);
    }
    const qint64 lastAt = clock.elapsed();

    // Comes before the count, because a hang-up adds an empty chunk to the list and would look
    // like a wrong number of pieces.
    if (port.hungUp()) {
        QFAIL(qPrintable(QStringLiteral("the line hung up mid-reply: ") + board.account()));
    }
    QCOMPARE(pieces.size(), size_t(3));
    QCOMPARE(pieces[0] + pieces[1] + pieces[2], "5;0;\r");
    // Two gaps of 150 ms make 300 ms between the first and last piece. The bound of 250 allows for
    // a first piece noticed late, which shortens the measured span.
    QVERIFY2(lastAt - firstAt >= 250, qPrintable(QString::number(lastAt - firstAt)));
}

void BoardSimTest::replyDelayHoldsTheAnswer() {
    RunningBoard board;
    QVERIFY2(board.start({"--reply-delay", "300"}), qPrintable(board.problem));
    Port port(board.slavePath);
    QVERIFY(port.isOpen());

    QVERIFY(port.send("3;0;L;\r"));
    // The wait ends about 100 ms before the reply is due, so a late start of the read does not
    // easily reach into it.
    QCOMPARE(port.readFor(200), "");  // the delay itself: silence for most of it
    QCOMPARE(port.read(3, 2000), "OK\r");
}

void BoardSimTest::silentBoardSendsNothing() {
    RunningBoard board;
    QVERIFY2(board.start({"--silent"}), qPrintable(board.problem));
    Port port(board.slavePath);
    QVERIFY(port.isOpen());

    // Both commands go in one write, one that would be answered with OK and one with a state, so
    // both kinds of reply are covered.
    QVERIFY(port.send("3;2;L;0;\r2;2;\r"));
    QCOMPARE(port.readFor(300), "");  // silence is the point: longer than any reply takes
    // The order was carried out although nothing was sent. Without this check a board that had
    // stopped reading would pass too.
    QVERIFY(board.waitForOutput("Relé 2: ligado", 2000));
}

// The beat itself is checked on made-up time points above; here only that chatter comes,
// nothing else comes unasked, and a reply still comes whole among it.
void BoardSimTest::chatterComesUnasked() {
    RunningBoard board;
    QVERIFY2(board.start({"--chatter", "50"}), qPrintable(board.problem));
    Port port(board.slavePath);
    QVERIFY(port.isOpen());

    const auto chatterLines = [](const QByteArray& bytes) { return bytes.count("#\r") >= 3; };
    const QByteArray unasked = port.readUntil(chatterLines, 10000);
    // readUntil also returns when its time is up, so the condition is checked again, with the
    // bytes received as the message.
    QVERIFY2(chatterLines(unasked), unasked.constData());
    // replace() changes the array it is called on, hence the copy. Anything other than whole "#\r"
    // pieces would be left over.
    QCOMPARE(QByteArray(unasked).replace("#\r", ""), "");

    QVERIFY(port.send("2;3;\r"));
    // Waiting for a CR at the end as well keeps a half-received chatter piece out of the split
    // below, which would take it for foreign bytes.
    const QByteArray line = port.readUntil(
        [](const QByteArray& bytes) { return bytes.contains("3;0;\r") && bytes.endsWith('\r'); },
        10000);
    const auto pieces = splitInto(line, {"3;0;\r", kChatter});
    QVERIFY2(pieces, line.constData());
    QCOMPARE(withoutChatter(*pieces), QByteArrayList{"3;0;\r"});
}

// A flood starts with the first command and goes on: the reply comes inside it, and bytes
// keep coming after it. That the beat never leaves the line silent is the ticker's.
void BoardSimTest::floodNeverFallsSilent() {
    RunningBoard board;
    QVERIFY2(board.start({"--flood"}), qPrintable(board.problem));
    Port port(board.slavePath);
    QVERIFY(port.isOpen());

    QCOMPARE(port.readFor(200), "");  // the flood waits for the first command
    QVERIFY(port.send("2;3;\r"));
    // The reply has five bytes, so more than 100 can't be the reply alone: the flood must have
    // supplied the rest.
    const QByteArray line = port.readUntil(
        [](const QByteArray& bytes) { return bytes.contains("3;0;\r") && bytes.size() > 100; },
        10000);
    QVERIFY(line.contains("3;0;\r"));
    QVERIFY(line.size() > 100);
    // Three more reads after the reply, each of which must bring bytes, show that the flood did
    // not stop with the command that began it. The 5 s is a generous limit, not the expected beat.
    for (int round = 0; round < 3; ++round) {
        QVERIFY(port.waitReadable(5000));
        QVERIFY(!port.readAvailable().isEmpty());
    }
}

void BoardSimTest::stopSignalEndsCleanly_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void BoardSimTest::stopSignalEndsCleanly() {
    QFETCH(int, signalNumber);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("board");
    // Left from an earlier run: replaced, not refused.
    QVERIFY(QFile::link("/dev/null-gone", link));

    RunningBoard board;
    QVERIFY2(board.start({"--link", link}), qPrintable(board.problem));
    // Read as soon as start() returns, so the board must have set the link before it prints its
    // path: whoever waits for that line may use the link at once.
    QCOMPARE(QFileInfo(link).symLinkTarget(), board.slavePath);
    Port port(board.slavePath);
    QVERIFY(port.isOpen());
    QVERIFY(port.send("2;1;\r"));
    // An answered command shows that the program is up and serving its port when the signal
    // arrives.
    QCOMPARE(port.read(5, 2000), "1;0;\r");

    QCOMPARE(kill(board.process.processId(), signalNumber), 0);
    // SIGTERM and SIGINT end a process by default, which would show as a crash exit. A normal exit
    // with code 0 means that the program handled the signal itself.
    QVERIFY(board.endsCleanlyWithin(3000));
    // Asks about the link itself: isSymLink() is true even when the target is gone, so a link left
    // dangling would be noticed.
    QVERIFY(!QFileInfo(link).isSymLink());
}

void BoardSimTest::maxSecondsEndsTheProgram() {
    QElapsedTimer clock;
    // Started before the program, so the time it takes to start adds to the measured time. The
    // bound of 280 leaves 20 ms of slack under the 0.3 s limit, and the 3 s wait above catches a
    // program that does not end.
    clock.start();
    RunningBoard board;
    QVERIFY2(board.start({"--max-seconds", "0.3"}), qPrintable(board.problem));
    QVERIFY(board.endsCleanlyWithin(3000));
    QVERIFY2(clock.elapsed() >= 280, qPrintable(QString::number(clock.elapsed())));
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The moc output is
// included below because a Q_OBJECT class defined in a .cpp needs it in the same file.
QTEST_GUILESS_MAIN(BoardSimTest)
#include "board_sim_test.moc"
