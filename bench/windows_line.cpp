// relayctl on Windows under wine beside relayctl on Linux, on one board in one run: what the
// Windows line costs (its short poll for received bytes, wine's own overhead) against the
// Linux line, which the system tells of every byte.
//
// The board is the board logic of relay-board-sim played by a thread of this program on a
// pseudo-terminal (tools/pty/thread_board.h), stamping when each command became readable and
// when its reply was written, on CLOCK_MONOTONIC. The Linux relayctl opens the slave by its
// path; the Windows one opens COM7, a link to the same slave in the wine prefix's
// dosdevices. Figures for each program:
// - end of reply: from where a real line's silence would start (the later of the reply's
//   last byte and the moment the query, at 9600 8N1, had left the line: a pty moves it at
//   once) to the next command read on the board's end: 100 ms plus the turnaround;
// - "Estado" over the ideal: the seven queries of one `state`, from the first command read
//   to the last reply's framing (its silence start + the typical end of reply), less
//   7 × (100 ms + the wire time);
// - CPU per exchange: the process's CPU time (user + system, wine's loader included, not
//   the shared wineserver) for `state state state state state` less that for one `state`,
//   over the 28 exchanges between them;
// - CPU per second of waiting: the same with the board answering after 80 ms, less the
//   figure above, over the 80 ms: what an open port costs while a reply is awaited (on
//   Windows the 10 ms poll).
//
//   relay-bench-windows-line --linux PATH --windows PATH.exe --link DOSDEVICES/com7
//                            [--calls 5]
// wine, WINEPREFIX and WINEPATH come from the environment.
//
// Figures: <linux|wine>_end_of_reply_median_ms, <..>_end_of_reply_max_ms,
//          <..>_state_over_ideal_ms, <..>_cpu_per_exchange_ms, <..>_wait_cpu_per_s_ms.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "link/command_set.h"
#include "port/port_settings.h"
#include "port/wire_time.h"
#include "support/clock.h"
#include "support/options.h"
#include "support/quiet_run.h"
#include "support/report.h"
#include "tools/pty/thread_board.h"

namespace {

using namespace relay::bench;
using relay::pty::ThreadBoard;
using relay::pty::Turn;
using namespace std::chrono_literals;

double queryWireMs() {
    const auto wire = relay::port::wireTime(relay::port::PortSettings{},
                                            relay::link::stateQueryCommand(1).size());
    return double(wire.count()) / 1000.0;
}

// A program, and the words that start it on a board's port (the actions follow).
struct Program {
    QByteArray key;
    std::function<QList<QByteArray>(const ThreadBoard&)> startOn;
};

// Runs the program with `states` state actions; its CPU time in ns, or -1 when it failed.
qint64 run(const QList<QByteArray>& start, int states) {
    QList<QByteArray> words = start;
    for (int i = 0; i < states; ++i) {
        words << "state";
    }
    const QuietRun ran = runQuietly(words);
    return ran.succeeded ? ran.cpuNs : -1;
}

// Where a real line's silence would start after a turn: the later of the reply's last byte
// and the moment the query had left the line.
qint64 silenceStartNs(const Turn& turn) {
    const qint64 wireNs = qint64(queryWireMs() * 1e6);
    return std::max(turn.replyWrittenNs, turn.commandReadNs + wireNs);
}

struct Timing {
    std::vector<double> endOfReplyMs;
    std::vector<double> overIdealMs;
};

// The board's turns from `first` on, `states` runs of the seven queries one after the other.
void readTurns(const ThreadBoard& board, std::size_t first, int states, Timing& timing) {
    const double wire = queryWireMs();
    for (int s = 0; s < states; ++s) {
        const std::size_t base = first + std::size_t(s) * relay::link::kRelayCount;
        std::vector<double> ends;
        for (std::size_t i = base + 1; i < base + relay::link::kRelayCount; ++i) {
            ends.push_back(nsToMs(board.turn(i).commandReadNs - silenceStartNs(board.turn(i - 1))));
        }
        timing.endOfReplyMs.insert(timing.endOfReplyMs.end(), ends.begin(), ends.end());
        const qint64 spanNs = silenceStartNs(board.turn(base + relay::link::kRelayCount - 1)) -
                              board.turn(base).commandReadNs;
        const double spanMs = nsToMs(spanNs) + spreadOf(ends).median;
        timing.overIdealMs.push_back(spanMs - relay::link::kRelayCount * (100.0 + wire));
    }
}

constexpr int kLongRun = 5;  // states
constexpr double kExchangesBetween = (kLongRun - 1) * relay::link::kRelayCount;
constexpr auto kSlowReply = 80ms;

// The CPU time of one exchange, from a short and a long run; -1 when a run failed.
double cpuPerExchangeMs(const QList<QByteArray>& start) {
    const qint64 one = run(start, 1);
    const qint64 many = run(start, kLongRun);
    if (one < 0 || many < 0) {
        return -1;
    }
    return nsToMs(many - one) / kExchangesBetween;
}

bool measure(const Program& program, int calls) {
    ThreadBoard board;
    ThreadBoard slowBoard(kSlowReply);
    Timing timing;
    std::vector<double> perExchangeMs;
    std::vector<double> waitPerSecondMs;
    for (int call = 0; call < calls; ++call) {
        const std::size_t first = board.turnCount();
        const double fast = cpuPerExchangeMs(program.startOn(board));
        const double slow = cpuPerExchangeMs(program.startOn(slowBoard));
        if (fast < 0 || slow < 0) {
            std::fprintf(stderr, "%s: relayctl failed on the board\n", program.key.constData());
            return false;
        }
        readTurns(board, first, 1 + kLongRun, timing);
        perExchangeMs.push_back(fast);
        waitPerSecondMs.push_back((slow - fast) * 1000.0 / double(kSlowReply.count()));
    }
    const Spread end = spreadOf(timing.endOfReplyMs);
    const Spread over = spreadOf(timing.overIdealMs);
    const Spread cpu = spreadOf(perExchangeMs);
    const Spread wait = spreadOf(waitPerSecondMs);
    printDetail("%s", program.key.constData());
    printSpread("end of reply (ms)", end);
    printSpread("Estado over the ideal (ms)", over);
    printSpread("CPU per exchange (ms)", cpu);
    printSpread("CPU per second of waiting (ms)", wait);
    const auto figure = [&program](const char* name, double value) {
        printFigure((program.key + name).constData(), value);
    };
    figure("_end_of_reply_median_ms", end.median);
    figure("_end_of_reply_max_ms", end.max);
    figure("_state_over_ideal_ms", over.median);
    figure("_cpu_per_exchange_ms", cpu.median);
    figure("_wait_cpu_per_s_ms", wait.median);
    return true;
}

QString optionAfter(const QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name) + 1;
    return at > 0 && at < arguments.size() ? arguments.at(at) : QString();
}

// COM7 of the wine prefix made a link to the board's end.
bool linkCom7(const QString& link, const ThreadBoard& board) {
    QFile::remove(link);
    return QFile::link(board.slavePath(), link);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QString linux = optionAfter(arguments, QStringLiteral("--linux"));
    const QString windows = optionAfter(arguments, QStringLiteral("--windows"));
    const QString link = optionAfter(arguments, QStringLiteral("--link"));
    if (linux.isEmpty() || windows.isEmpty() || link.isEmpty()) {
        std::fprintf(stderr,
                     "uso: relay-bench-windows-line --linux RELAYCTL --windows RELAYCTL.EXE "
                     "--link PREFIXO/dosdevices/com7 [--calls N]\n");
        return 2;
    }
    const int calls = intOption(arguments, QStringLiteral("--calls"), 5);
    const Program onLinux{"linux", [&](const ThreadBoard& board) {
                              return QList<QByteArray>{linux.toLocal8Bit(), "--port",
                                                       board.slavePath().toLocal8Bit()};
                          }};
    const Program underWine{
        "wine", [&](const ThreadBoard& board) {
            if (!linkCom7(link, board)) {
                std::fprintf(stderr, "cannot link %s\n", qPrintable(link));
            }
            return QList<QByteArray>{"wine", windows.toLocal8Bit(), "--com", "7"};
        }};
    return measure(onLinux, calls) && measure(underWine, calls) ? 0 : 1;
}
