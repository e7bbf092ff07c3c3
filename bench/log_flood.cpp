// The traffic log under a board that never stops talking: the operator window, shown
// offscreen and painting, with its port open on a board that floods it (tools/pty/
// flood_board.h) at --rate bytes a second (0: as fast as a pseudo-terminal carries them,
// 20 to 27 MB/s here) for --seconds. The exchange frames the flood into lines of 255 bytes,
// which the log takes and the panel shows; the log's bound (ui/traffic_log.h) is passed
// once the board has sent 48 MiB.
//
// Every --sample-seconds it prints the process's resident memory and what the log and the
// panel hold; every --click-ms it clicks "Liga" of relay 1 and times the click to the
// command's CR readable on the board (the flood is the command's reply, framed at 255
// bytes). --zero 1 floods with zero bytes, each shown on the panel as \x00, the longest
// readable form; else with printable text.
//
//   relay-bench-flood [--seconds 600] [--rate 102400] [--zero 0] [--sample-seconds 10]
//                     [--click-ms 500]
//
// Figures: flood_rss_idle_mb (before the port opens), flood_rss_max_mb, flood_rss_growth_mb
// (the highest less idle), flood_rss_end_mb,
// flood_rss_late_growth_mb (end less the sample at two thirds of the run: flat is near
// 0), flood_bound_passes (bytes logged over the log's bound in bytes),
// flood_click_to_wire_ms (median), flood_click_to_wire_max_ms, flood_longest_hold_ms (the
// event loop between clicks).

#include <malloc.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "link/exchange.h"
#include "support/clock.h"
#include "support/memory.h"
#include "support/options.h"
#include "support/panel_window.h"
#include "support/report.h"
#include "tools/pty/flood_board.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"
#include "ui/traffic_log_view.h"

namespace {

using namespace relay::bench;
using relay::pty::FloodBoard;
using namespace std::chrono_literals;

struct Sample {
    double seconds = 0;
    double residentMb = 0;
};

struct Run {
    std::vector<Sample> samples;
    std::vector<double> clickToWireMs;
    qint64 bytesLogged = 0;
    qint64 longestHoldNs = 0;
};

// A 1 ms timer: the longest gap between its ticks, less the millisecond, is the longest
// time the event loop was held outside the clicks (reading, framing, the log's passes).
class HoldProbe {
public:
    explicit HoldProbe(Run& run) : run_(run) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(1);
    }
    // A click runs its exchange inside it: that time is the click's, not a hold.
    void restart() { lastNs_ = 0; }

private:
    void tick() {
        const qint64 now = monotonicNs();
        if (lastNs_ != 0) {
            run_.longestHoldNs = std::max(run_.longestHoldNs, now - lastNs_ - 1'000'000);
        }
        lastNs_ = now;
    }

    Run& run_;
    QTimer timer_;
    qint64 lastNs_ = 0;
};

double heapMb() {
    const struct mallinfo2 heap = mallinfo2();
    return bytesToMb(qint64(heap.uordblks + heap.hblkhd));
}

Sample sample(PanelWindow& window, const Run& run, qint64 startNs) {
    const Sample taken{double(monotonicNs() - startNs) / 1e9, bytesToMb(ownResidentBytes())};
    const relay::ui::TrafficLog& log = window.form().trafficLog().log();
    const QTextDocument* panel = window.form().logPanel()->document();
    printDetail(
        "t %6.1f s  rss %7.1f MB  heap %7.1f MB  logged %8.1f MB  log %7d lines %6.1f MB"
        "  dropped %9lld  panel %6d lines %8lld chars",
        taken.seconds, taken.residentMb, heapMb(), bytesToMb(run.bytesLogged), int(log.size()),
        bytesToMb(log.byteCount()), log.droppedLines(), panel->blockCount(),
        qint64(panel->characterCount()));
    std::fflush(stdout);
    return taken;
}

// One click on "Liga" of relay 1, timed to its CR on the board; false when the board never
// saw it.
bool clickOnce(PanelWindow& window, const FloodBoard& board, Run& run) {
    const std::size_t before = board.commandCount();
    const qint64 clickNs = monotonicNs();
    click(window.form().switchOnButton(1));
    const qint64 limitNs = monotonicNs() + 2'000'000'000;
    while (board.commandCount() <= before && monotonicNs() < limitNs) {
        runEventLoopFor(1ms);
    }
    if (board.commandCount() <= before) {
        return false;
    }
    run.clickToWireMs.push_back(nsToMs(board.commandReadNs(before) - clickNs));
    return true;
}

void report(const Run& run, double idleMb) {
    const Spread toWire = spreadOf(run.clickToWireMs);
    double maxMb = 0;
    for (const Sample& s : run.samples) {
        maxMb = std::max(maxMb, s.residentMb);
    }
    const Sample& last = run.samples.back();
    const Sample& late = run.samples[run.samples.size() * 2 / 3];
    printSpread("click to wire during the flood, ms", toWire);
    printFigure("flood_rss_idle_mb", idleMb);
    printFigure("flood_rss_max_mb", maxMb);
    printFigure("flood_rss_growth_mb", maxMb - idleMb);
    printFigure("flood_rss_end_mb", last.residentMb);
    printFigure("flood_rss_late_growth_mb", last.residentMb - late.residentMb);
    printFigure("flood_bound_passes",
                double(run.bytesLogged) / double(relay::ui::TrafficLog::kBound.bytes));
    printFigure("flood_click_to_wire_ms", toWire.median);
    printFigure("flood_click_to_wire_max_ms", toWire.max);
    printFigure("flood_longest_hold_ms", nsToMs(run.longestHoldNs));
}

int measure(const QStringList& arguments) {
    const qint64 seconds = intOption(arguments, "--seconds", 600);
    const qint64 rate = intOption(arguments, "--rate", 100 * 1024);
    const bool zeroBytes = intOption(arguments, "--zero", 0) != 0;
    const qint64 sampleNs = qint64(intOption(arguments, "--sample-seconds", 10)) * 1'000'000'000;
    const auto clickPeriod = std::chrono::milliseconds(intOption(arguments, "--click-ms", 500));
    FloodBoard board(rate, zeroBytes);
    PanelWindow window;
    if (!window.show(5s)) {
        std::fprintf(stderr, "relay-bench-flood: the window was not shown\n");
        return 1;
    }
    runEventLoopFor(300ms);
    const double idleMb = bytesToMb(ownResidentBytes());
    Run run;
    QObject::connect(&window.form().exchange(), &relay::link::Exchange::lineLogged,
                     [&run](const QByteArray& line) { run.bytesLogged += line.size(); });
    if (!window.openPort(board.slavePath())) {
        std::fprintf(stderr, "relay-bench-flood: the window did not open the port\n");
        return 1;
    }
    printDetail(
        "flood at %s, %s bytes, for %lld s; idle %.1f MB",
        rate > 0 ? qPrintable(QString::number(rate) + QStringLiteral(" bytes/s")) : "full speed",
        zeroBytes ? "zero" : "text", seconds, idleMb);
    const qint64 startNs = monotonicNs();
    qint64 nextSampleNs = startNs;
    HoldProbe probe(run);
    while (monotonicNs() - startNs < seconds * 1'000'000'000) {
        if (monotonicNs() >= nextSampleNs) {
            run.samples.push_back(sample(window, run, startNs));
            nextSampleNs += sampleNs;
        }
        probe.restart();
        runEventLoopFor(clickPeriod);
        if (!clickOnce(window, board, run)) {
            std::fprintf(stderr, "relay-bench-flood: the board saw no command\n");
            return 1;
        }
    }
    run.samples.push_back(sample(window, run, startNs));
    printDetail("board wrote %.1f MB", bytesToMb(board.bytesWritten()));
    report(run, idleMb);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    relay::ui::setUpApplication(application);
    return measure(application.arguments());
}
