// The seven-relay state query: a real mouse click on "Estado" in the operator window,
// opened on the simulated board, to the moment the seven exchanges it queued have ended and
// the seventh label is set. Its wall time is held against the ideal on a pseudo-terminal,
//   7 × (100 ms + the later of the board's reply delay and the command's wire time).
// A reply ends 100 ms after its last byte, and never before 100 ms after the command's last
// byte can have left the line (handed + wire time at the port's rate, support/
// silence_start.h). A pseudo-terminal moves bytes at once whatever rate is set, so the board
// reads the command at once and its reply delay runs alongside the command's wire time: at
// 9600 bit/s, 8N1, the 5-byte query takes 5.21 ms, and with a 5 ms delay the exchange's own
// wait decides. A real line adds both in turn and the reply's wire time after them (the board
// reads the command only once it has crossed, and its 5-byte reply takes 5.21 ms back):
// 100 + 5.21 + 5 + 5.21 ms an exchange there, on both sides of the comparison alike.
//
// What is timed is what an operator waits for:
// - The click counts from the release of the button, where it reports its click. An
//   operator's press comes a tenth of a second or so before that, and what the window does
//   on the press (it repaints the button pressed) is over by then: the measurement presses,
//   holds the button for kHeld with the event loop running, then releases it.
// - The board keeps its reply delay from the moment the command became readable. A board
//   thread that sleeps is woken late (on a virtual machine's idle processor by a tenth of a
//   millisecond, twice an exchange: for the command and at the end of its delay), and its
//   reply would then come after the command's wire time and move the end of the silence:
//   the measurement would charge the window for the board's thread. The board here spins
//   instead (tools/pty/thread_board.h, Waiting::Spinning), as a real board reads its line
//   without a thread to wake; its CPU is taken out of the window's.
//
// The same run gives the window's CPU per exchange, and, as detail, where each exchange's
// time beyond its ideal goes: the board's own lateness, and our side (end of reply beyond
// 100 ms from where a real line's silence would start, framed reply to the next command
// readable on the board).
//
//   relay-bench-state [--queries 10] [--reply-delay-ms 5] [--settle-ms 30]
//
// Figures: state_query_excess_median_ms, state_query_excess_max_ms, cpu_window_estado_ms.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "link/command_set.h"
#include "link/exchange.h"
#include "support/clock.h"
#include "support/options.h"
#include "support/panel_window.h"
#include "support/report.h"
#include "support/silence_start.h"
#include "tools/pty/thread_board.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"

namespace {

using namespace relay::bench;
using relay::pty::ThreadBoard;
using relay::pty::Turn;
using namespace std::chrono_literals;
using relay::link::kRelayCount;

constexpr qint64 kSilenceNs = 100'000'000;
// How long the button is held down between press and release.
constexpr std::chrono::milliseconds kHeld{50};

struct Samples {
    std::vector<double> excessMs;         // per query: wall time less the ideal
    std::vector<double> boardLateMs;      // per exchange: reply written less (read + delay)
    std::vector<double> framingLateMs;    // per exchange: framed less (silence start + 100 ms)
    std::vector<double> nextCommandMs;    // per exchange: framed to the next command readable
    std::vector<double> firstCommandMs;   // per query: click to the first command readable
    std::vector<double> lastFramedMs;     // per query: the last reply framed to the click's end
    std::vector<double> replyTransferMs;  // per exchange: board's write to our receive event
};

class Query {
public:
    Query(PanelWindow& window, const ThreadBoard& board, qint64 delayNs,
          std::chrono::microseconds commandWireTime)
        : window_(window), board_(board), delayNs_(delayNs), commandWireTime_(commandWireTime) {
        QObject::connect(&window.form().exchange(), &relay::link::Exchange::lineLogged,
                         [this](const QByteArray& line) {
                             if (line.startsWith(relay::link::Exchange::kReceivedPrefix)) {
                                 framedNs_.push_back(monotonicNs());
                                 receivedNs_.push_back(lastReceivedNs_);
                             }
                         });
        QObject::connect(&window.form().port(), &relay::port::TVaComm::OnRxChar,
                         [this] { lastReceivedNs_ = monotonicNs(); });
    }

    // One click on "Estado", timed from its release; false when the board did not see seven queries
    // or a label was left unset.
    bool once(Samples& samples) {
        clearLabels();
        framedNs_.clear();
        receivedNs_.clear();
        const std::size_t before = board_.turnCount();
        press(window_.form().stateButton());
        runEventLoopFor(kHeld);
        const qint64 clickNs = monotonicNs();
        release(window_.form().stateButton());
        const qint64 doneNs = monotonicNs();
        if (!board_.waitForTurns(before + kRelayCount, 2s) || !labelsAllSet() ||
            framedNs_.size() != std::size_t(kRelayCount)) {
            return false;
        }
        samples.excessMs.push_back(nsToMs(doneNs - clickNs - idealNs()));
        samples.firstCommandMs.push_back(nsToMs(board_.turn(before).commandReadNs - clickNs));
        samples.lastFramedMs.push_back(nsToMs(doneNs - framedNs_.back()));
        addExchanges(before, samples);
        return true;
    }

    qint64 idealNs() const { return kRelayCount * (kSilenceNs + std::max(delayNs_, wireNs())); }
    qint64 wireNs() const { return qint64(commandWireTime_.count()) * 1000; }

private:
    // Where each of the seven exchanges' time beyond its ideal went.
    void addExchanges(std::size_t firstTurn, Samples& samples) const {
        for (int k = 0; k < kRelayCount; ++k) {
            const Turn turn = board_.turn(firstTurn + k);
            samples.boardLateMs.push_back(
                nsToMs(turn.replyWrittenNs - turn.commandReadNs - delayNs_));
            samples.replyTransferMs.push_back(nsToMs(receivedNs_[k] - turn.replyWrittenNs));
            samples.framingLateMs.push_back(
                nsToMs(framedNs_[k] - silenceStartNs(turn, commandWireTime_) - kSilenceNs));
            if (k + 1 < kRelayCount) {
                samples.nextCommandMs.push_back(
                    nsToMs(board_.turn(firstTurn + k + 1).commandReadNs - framedNs_[k]));
            }
        }
    }

    void clearLabels() {
        for (int relay = 1; relay <= kRelayCount; ++relay) {
            window_.form().stateLabel(relay)->clear();
        }
    }

    bool labelsAllSet() const {
        for (int relay = 1; relay <= kRelayCount; ++relay) {
            if (window_.form().stateLabel(relay)->text().isEmpty()) {
                return false;
            }
        }
        return true;
    }

    PanelWindow& window_;
    const ThreadBoard& board_;
    qint64 delayNs_;
    std::chrono::microseconds commandWireTime_;
    qint64 lastReceivedNs_ = 0;
    std::vector<qint64> framedNs_;    // each reply framed
    std::vector<qint64> receivedNs_;  // the last receive event before each reply was framed
};

void report(const Samples& samples, qint64 cpuNs, int queries, const PanelWindow& window) {
    const Spread excess = spreadOf(samples.excessMs);
    printSpread("state query wall time less the ideal, ms", excess);
    printSpread("  per query: click to the first command readable on the board, ms",
                spreadOf(samples.firstCommandMs));
    printSpread("  per query: last reply framed to the click's end, ms",
                spreadOf(samples.lastFramedMs));
    printSpread("  per exchange: board's own lateness, ms", spreadOf(samples.boardLateMs));
    printSpread("  per exchange: board's write to our receive event, ms",
                spreadOf(samples.replyTransferMs));
    printSpread(
        "  per exchange: framed less (later of board's write and command wire time + 100 ms), ms",
        spreadOf(samples.framingLateMs));
    printSpread("  per exchange: framed to the next command readable on the board, ms",
                spreadOf(samples.nextCommandMs));
    const double cpuPerExchange = nsToMs(cpuNs) / (queries * kRelayCount);
    printDetail("window CPU %.4f ms per exchange over %d queries; %d errors shown", cpuPerExchange,
                queries, window.errorCount());
    printFigure("state_query_excess_median_ms", excess.median);
    printFigure("state_query_excess_max_ms", excess.max);
    printFigure("cpu_window_estado_ms", cpuPerExchange);
}

int measure(const QStringList& arguments) {
    const int queries = intOption(arguments, "--queries", 10);
    const auto delay = std::chrono::milliseconds(intOption(arguments, "--reply-delay-ms", 5));
    const auto settle = std::chrono::milliseconds(intOption(arguments, "--settle-ms", 30));
    ThreadBoard board(delay, ThreadBoard::Waiting::Spinning);
    PanelWindow window;
    if (!window.show(5s) || !window.openPort(board.slavePath())) {
        std::fprintf(stderr, "relay-bench-state: the window did not open the port\n");
        return 1;
    }
    const auto wireTime =
        window.form().port().line().TransmitTime(relay::link::stateQueryCommand(1).size());
    Query query(window, board, qint64(delay.count()) * 1'000'000, wireTime);
    printDetail(
        "ideal %.2f ms = 7 x (100 ms + the later of %lld ms reply delay and %.2f ms command wire "
        "time; the reply's wire time is none on a pty)",
        nsToMs(query.idealNs()), static_cast<long long>(delay.count()), nsToMs(query.wireNs()));
    runEventLoopFor(200ms);

    Samples samples;
    const qint64 cpuBefore = processCpuNs() - board.cpuNs();
    for (int i = 0; i < queries; ++i) {
        if (!query.once(samples)) {
            std::fprintf(stderr, "relay-bench-state: the query did not complete\n");
            return 1;
        }
        runEventLoopFor(settle);
    }
    report(samples, processCpuNs() - board.cpuNs() - cpuBefore, queries, window);
    return window.errorCount() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    relay::ui::setUpApplication(application);
    return measure(application.arguments());
}
