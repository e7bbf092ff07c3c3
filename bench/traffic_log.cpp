// The traffic log at length: 100,000 lines appended the way the exchange appends them
// (through Exchange::lineLogged into the window's log view) in the operator window shown
// offscreen and painting, with the event loop running between appends.
//
// The lines are those of the seven-relay state query, "[>] 2;n;\r" and "[<] n;0;\r", fed
// --lines-per-pass lines at a time, once per pass of the event loop: 2 is one exchange
// per pass, the exchange's own rhythm without its 100 ms waits; a larger number is a
// burst (a chattering board, unsolicited bytes framed back to back).
//
// A zero-delay probe timer runs throughout: it fires once per pass of the loop, so the
// longest gap between two of its ticks is the longest time the loop was held by anything
// (appending, the view's flush, layout, painting). The run ends once every line is in the
// log and the last of them in the panel (which holds the most recent part), painted.
//
//   relay-bench-log [--lines 100000] [--lines-per-pass 2]
//
// Figures: log_us_per_line (wall time), log_cpu_us_per_line, log_bytes_per_line (resident
// memory), log_longest_hold_ms.

#include <malloc.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "link/exchange.h"
#include "link/traffic_text.h"
#include "support/clock.h"
#include "support/memory.h"
#include "support/options.h"
#include "support/panel_window.h"
#include "support/report.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"
#include "ui/traffic_log_view.h"

namespace {

using namespace relay::bench;
using namespace std::chrono_literals;

constexpr qint64 kLimitNs = 180'000'000'000;

QByteArray exchangeLine(int index) {
    const QByteArray relay = QByteArray::number(index / 2 % 7 + 1);
    return index % 2 == 0 ? "[>] 2;" + relay + ";\r" : "[<] " + relay + ";0;\r";
}

// Heap in use, the large blocks malloc maps on their own included.
qint64 heapInUse() {
    const struct mallinfo2 heap = mallinfo2();
    return qint64(heap.uordblks + heap.hblkhd);
}

struct Outcome {
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    qint64 residentGrowth = 0;
    qint64 heapGrowth = 0;
    qint64 longestHoldNs = 0;
    bool complete = false;
};

class LogFeed {
public:
    LogFeed(PanelWindow& window, int lines, int linesPerPass)
        : window_(window), lines_(lines), linesPerPass_(linesPerPass) {
        feeder_.setInterval(0);
        probe_.setInterval(0);
        QObject::connect(&feeder_, &QTimer::timeout, [this] { feed(); });
        QObject::connect(&probe_, &QTimer::timeout, [this] { tick(); });
    }

    Outcome run() {
        const qint64 resident = ownResidentBytes();
        const qint64 heap = heapInUse();
        const qint64 cpu = processCpuNs();
        startNs_ = monotonicNs();
        lastTickNs_ = startNs_;
        feeder_.start();
        probe_.start();
        loop_.exec();
        Outcome outcome;
        outcome.wallNs = endNs_ - startNs_;
        outcome.cpuNs = processCpuNs() - cpu;
        outcome.residentGrowth = ownResidentBytes() - resident;
        outcome.heapGrowth = heapInUse() - heap;
        outcome.longestHoldNs = longestHoldNs_;
        outcome.complete = lastLineShown();
        return outcome;
    }

private:
    void feed() {
        relay::link::Exchange& exchange = window_.form().exchange();
        for (int i = 0; i < linesPerPass_ && fed_ < lines_; ++i, ++fed_) {
            emit exchange.lineLogged(exchangeLine(fed_));
        }
        if (fed_ == lines_) {
            feeder_.stop();
        }
    }

    // Once every line is in the panel, two more passes let the last of it paint.
    void tick() {
        const qint64 now = monotonicNs();
        longestHoldNs_ = std::max(longestHoldNs_, now - lastTickNs_);
        lastTickNs_ = now;
        if (fed_ == lines_ && lastLineShown() && ++passesAfterLast_ == 2) {
            finish(now);
        } else if (now - startNs_ > kLimitNs) {
            finish(now);
        }
    }

    void finish(qint64 now) {
        endNs_ = now;
        probe_.stop();
        feeder_.stop();
        loop_.quit();
    }

    // The panel holds only the log's most recent part (ui/traffic_log_view.h); every line is
    // in once the last one is.
    bool lastLineShown() const {
        const QTextDocument* document = window_.form().logPanel()->document();
        return window_.form().trafficLog().log().endLine() == lines_ &&
               document->lastBlock().text() == relay::link::readableLine(exchangeLine(lines_ - 1));
    }

    PanelWindow& window_;
    const int lines_;
    const int linesPerPass_;
    QTimer feeder_;
    QTimer probe_;
    QEventLoop loop_;
    int fed_ = 0;
    int passesAfterLast_ = 0;
    qint64 startNs_ = 0;
    qint64 lastTickNs_ = 0;
    qint64 endNs_ = 0;
    qint64 longestHoldNs_ = 0;
};

void report(const Outcome& outcome, int lines, int linesPerPass) {
    const double usPerLine = double(outcome.wallNs) / 1e3 / lines;
    printDetail("%d lines, %d per pass: %.1f ms wall, %.1f ms CPU, longest hold %.2f ms", lines,
                linesPerPass, nsToMs(outcome.wallNs), nsToMs(outcome.cpuNs),
                nsToMs(outcome.longestHoldNs));
    printDetail("memory per line: %.0f bytes resident, %.0f bytes of heap in use",
                double(outcome.residentGrowth) / lines, double(outcome.heapGrowth) / lines);
    printFigure("log_us_per_line", usPerLine);
    printFigure("log_cpu_us_per_line", double(outcome.cpuNs) / 1e3 / lines);
    printFigure("log_bytes_per_line", double(outcome.residentGrowth) / lines);
    printFigure("log_longest_hold_ms", nsToMs(outcome.longestHoldNs));
}

int measure(const QStringList& arguments) {
    const int lines = intOption(arguments, "--lines", 100'000);
    const int linesPerPass = std::max(1, intOption(arguments, "--lines-per-pass", 2));
    PanelWindow window;
    if (!window.show(5s)) {
        std::fprintf(stderr, "relay-bench-log: the window was not shown\n");
        return 1;
    }
    runEventLoopFor(300ms);
    LogFeed feed(window, lines, linesPerPass);
    const Outcome outcome = feed.run();
    if (!outcome.complete) {
        std::fprintf(stderr, "relay-bench-log: the panel did not get every line in time\n");
        return 1;
    }
    report(outcome, lines, linesPerPass);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    relay::ui::setUpApplication(application);
    return measure(application.arguments());
}
