// Click to wire: a real mouse click on "Liga" of relay 1 in the operator window, opened on
// the simulated board, to the moment the command's last byte is readable on the board's
// end of the pseudo-terminal (the board thread saw it). Each click's exchange runs
// to its end (the event loop serves the reply) before the next click; between clicks the loop runs
// idle for a while, as between an operator's clicks, so the log and the labels paint.
//
// The same run gives the window's CPU per exchange (the process's CPU less the board
// thread's) and the end of reply seen through the window: to the moment the reply's "[<]"
// line is logged, from where a real line would start the reply's 100 ms of silence
// (support/silence_start.h), the later of the board's write of the reply's last byte and
// the command's last byte readable on the board plus its wire time at the port's rate. The
// board answers at once, so on the pseudo-terminal the wire time decides (the 9-byte "Liga"
// command takes 9.38 ms at 9600 8N1); the ideal is exactly 100 ms. The end of reply from the
// board's write itself is printed as detail.
//
// The board spins rather than sleeps (tools/pty/thread_board.h, Waiting::Spinning): a board
// thread woken from poll() stamps the command's arrival a wake-up late, a tenth of a
// millisecond here, which a real board has no thread to spend; the click would read that
// much slower, and the end of reply, counted from that stamp, that much under 100 ms.
//
//   relay-bench-click [--clicks 70] [--settle-ms 30]
//
// Figures: click_to_wire_ms (median), click_to_wire_max_ms, cpu_window_liga_ms,
// window_end_of_reply_median_ms, window_end_of_reply_max_ms.

#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <vector>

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

struct Samples {
    std::vector<double> clickToWireMs;
    std::vector<double> endOfReplyMs;
    std::vector<double> fromBoardWriteMs;
};

// One click and its exchange; false when the board never saw the command.
bool clickOnce(PanelWindow& window, const ThreadBoard& board, const qint64& framedNs,
               Samples& samples) {
    const std::size_t before = board.turnCount();
    const qint64 clickNs = monotonicNs();
    click(window.form().switchOnButton(1));
    if (!board.waitForTurns(before + 1, 2s)) {
        return false;
    }
    const Turn turn = board.turn(before);
    const auto wireTime =
        window.form().port().line().TransmitTime(window.form().exchange().lastCommand().size());
    samples.clickToWireMs.push_back(nsToMs(turn.commandReadNs - clickNs));
    samples.endOfReplyMs.push_back(nsToMs(framedNs - silenceStartNs(turn, wireTime)));
    samples.fromBoardWriteMs.push_back(nsToMs(framedNs - turn.replyWrittenNs));
    return true;
}

void report(const Samples& samples, qint64 cpuNs, int clicks, const PanelWindow& window) {
    const Spread toWire = spreadOf(samples.clickToWireMs);
    const Spread endOfReply = spreadOf(samples.endOfReplyMs);
    const double cpuPerExchange = nsToMs(cpuNs) / clicks;
    printSpread("click to wire, ms", toWire);
    printSpread(
        "end of reply through the window (later of board write and command wire time, to "
        "framed), ms",
        endOfReply);
    printSpread("end of reply through the window from the board's write, ms",
                spreadOf(samples.fromBoardWriteMs));
    printDetail("window CPU %.4f ms per exchange over %d clicks; %d errors shown", cpuPerExchange,
                clicks, window.errorCount());
    printFigure("click_to_wire_ms", toWire.median);
    printFigure("click_to_wire_max_ms", toWire.max);
    printFigure("cpu_window_liga_ms", cpuPerExchange);
    printFigure("window_end_of_reply_median_ms", endOfReply.median);
    printFigure("window_end_of_reply_max_ms", endOfReply.max);
}

int measure(const QStringList& arguments) {
    const int clicks = intOption(arguments, "--clicks", 70);
    const auto settle = std::chrono::milliseconds(intOption(arguments, "--settle-ms", 30));
    ThreadBoard board({}, ThreadBoard::Waiting::Spinning);
    PanelWindow window;
    if (!window.show(5s) || !window.openPort(board.slavePath())) {
        std::fprintf(stderr, "relay-bench-click: the window did not open the port\n");
        return 1;
    }
    qint64 framedNs = 0;
    QObject::connect(&window.form().exchange(), &relay::link::Exchange::lineLogged,
                     [&framedNs](const QByteArray& line) {
                         if (line.startsWith(relay::link::Exchange::kReceivedPrefix)) {
                             framedNs = monotonicNs();
                         }
                     });
    runEventLoopFor(200ms);

    Samples samples;
    const qint64 cpuBefore = processCpuNs() - board.cpuNs();
    for (int i = 0; i < clicks; ++i) {
        if (!clickOnce(window, board, framedNs, samples)) {
            std::fprintf(stderr, "relay-bench-click: the board saw no command\n");
            return 1;
        }
        runEventLoopFor(settle);
    }
    report(samples, processCpuNs() - board.cpuNs() - cpuBefore, clicks, window);
    return window.errorCount() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    relay::ui::setUpApplication(application);
    return measure(application.arguments());
}
