// The operator window on a local port against the same window joined to relayd on loopback,
// both over the same simulated board (its logic on a pseudo-terminal,
// tools/pty/thread_board.h), which answers at once. Two clicks are timed, from the click to
// the moment the window holds the reply:
// - end of reply: "Liga" of relay 1, until the window's log has the board's reply;
// - "Estado": until the window's log has the seventh reply.
// Each is given over its ideal, 100 ms of silence after the later of the board's answer and
// the command's wire time at 9600 bit/s 8N1, per exchange (the seven queries of "Estado" are
// seven exchanges). On a port the window frames the reply itself; through relayd the reply
// comes back as relayd's traffic event, so the difference between the two columns is what
// relayd's HTTP request, its queue and its WebSocket add. relayd serves the board with
// read_back off, so that a switch is one exchange on both sides.
//
//   relay-bench-seat --relayd PATH [--switches 20] [--states 5]
//
// relayd is found by --relayd or the environment variable RELAYD.
//
// Figures: seat_end_of_reply_gap_ms and seat_estado_gap_ms (the median through relayd less
// the median on the port, both over the ideal), seat_end_of_reply_max_ms and
// seat_estado_max_ms (the worst through relayd, over the ideal).

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "link/exchange.h"
#include "port/relayd_seat.h"
#include "support/options.h"
#include "support/panel_window.h"
#include "support/relayd_on_broker.h"
#include "support/report.h"
#include "tools/pty/thread_board.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"

using namespace relay::bench;

namespace {

constexpr double kSilenceMs = 100.0;
constexpr int kLimitMs = 10000;

double wireMs(qsizetype bytes) {
    return static_cast<double>(bytes) * 10.0 / 9600.0 * 1000.0;
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Spread {
    double median = 0;
    double max = 0;
};

Spread spreadOf(std::vector<double> values) {
    if (values.empty()) {
        return {};
    }
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

// Times the window's clicks: each reply the window takes in stamps the moment it came.
class ClickTimer {
public:
    void replyCame() {
        ++replies_;
        lastReplyMs_ = nowMs();
    }
    // Clicks `button` and waits for `replies` replies; the time from the click to the last,
    // less `idealMs`; none when they did not all come.
    std::optional<double> time(QPushButton* button, int replies, double idealMs) {
        replies_ = 0;
        const double clickedMs = nowMs();
        button->click();
        if (!waitUntil([&] { return replies_ >= replies; }, kLimitMs)) {
            return std::nullopt;
        }
        const double excess = lastReplyMs_ - clickedMs - idealMs;
        pause(150);  // the board and the window are quiet before the next click
        return excess;
    }

private:
    int replies_ = 0;
    double lastReplyMs_ = 0;
};

struct Figures {
    Spread endOfReply;
    Spread estado;
    int lost = 0;
};

Figures measure(relay::ui::TForm1& window, ClickTimer& timer, int switches, int states) {
    const double switchIdeal =
        kSilenceMs + wireMs(relay::link::switchOnCommand(1, QStringLiteral("0")).size());
    const double estadoIdeal = 7 * (kSilenceMs + wireMs(relay::link::stateQueryCommand(1).size()));
    std::vector<double> endOfReply;
    std::vector<double> estado;
    Figures figures;
    window.timingBox(1)->setText(QStringLiteral("0"));
    for (int round = 0; round < switches; ++round) {
        QPushButton* button = round % 2 == 0 ? window.switchOnButton(1) : window.switchOffButton(1);
        if (const auto excess = timer.time(button, 1, switchIdeal)) {
            endOfReply.push_back(*excess);
        } else {
            ++figures.lost;
        }
    }
    for (int round = 0; round < states; ++round) {
        if (const auto excess = timer.time(window.stateButton(), 7, estadoIdeal)) {
            estado.push_back(*excess);
        } else {
            ++figures.lost;
        }
    }
    figures.endOfReply = spreadOf(endOfReply);
    figures.estado = spreadOf(estado);
    return figures;
}

bool isReply(const QByteArray& line) {
    return line.startsWith(relay::link::Exchange::kReceivedPrefix);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    relay::ui::setUpApplication(app);
    const QStringList arguments = app.arguments();
    const int switches = intOption(arguments, QStringLiteral("--switches"), 20);
    const int states = intOption(arguments, QStringLiteral("--states"), 5);
    const QString relaydPath = relaydProgram(arguments);
    if (relaydPath.isEmpty()) {
        std::fprintf(stderr, "relay-bench-seat: give --relayd PATH or RELAYD\n");
        return 2;
    }
    relay::pty::ThreadBoard board;
    PanelWindow panel;
    relay::ui::Form1 = &panel.form();
    if (!panel.show(std::chrono::milliseconds(kLimitMs)) || !panel.openPort(board.slavePath())) {
        std::fprintf(stderr, "the window did not open the board's port\n");
        return 1;
    }
    ClickTimer timer;
    QObject::connect(&panel.form().exchange(), &relay::link::Exchange::lineLogged,
                     [&timer](const QByteArray& line) {
                         if (isReply(line)) {
                             timer.replyCame();
                         }
                     });
    const Figures local = measure(panel.form(), timer, switches, states);
    panel.form().closeButton()->click();

    QTemporaryDir dir;
    RelaydRun relayd;
    const QByteArray settings =
        "[server]\nlisten = 127.0.0.1\nport = 0\n[b]\nport = " + board.slavePath().toUtf8() +
        "\nread_back = false\n";
    const quint16 port = relayd.start(relaydPath, dir, settings) ? relayd.waitForPort(kLimitMs) : 0;
    if (port == 0) {
        std::fprintf(stderr, "relayd did not start: %s\n", relayd.said().constData());
        return 1;
    }
    pause(300);  // the board is open in relayd
    QObject::connect(&panel.form().relaydSeat(), &relay::port::RelaydSeat::trafficLogged,
                     [&timer](const QByteArray& line) {
                         if (isReply(line)) {
                             timer.replyCame();
                         }
                     });
    panel.form().portNumberBox()->setEditText(QStringLiteral("http://127.0.0.1:%1/b").arg(port));
    panel.form().openButton()->click();
    if (!waitUntil([&] { return panel.form().throughRelayd(); }, kLimitMs)) {
        std::fprintf(stderr, "the window did not join relayd's board\n");
        return 1;
    }
    const Figures seat = measure(panel.form(), timer, switches, states);
    relayd.stop();

    std::printf("over the ideal, ms         local port        through relayd\n");
    std::printf("                           median    max     median    max\n");
    std::printf("end of reply (%2d clicks)  %7.2f %7.2f   %7.2f %7.2f\n", switches,
                local.endOfReply.median, local.endOfReply.max, seat.endOfReply.median,
                seat.endOfReply.max);
    std::printf("\"Estado\" (%2d clicks)      %7.2f %7.2f   %7.2f %7.2f\n", states,
                local.estado.median, local.estado.max, seat.estado.median, seat.estado.max);
    printFigure("seat_end_of_reply_gap_ms", seat.endOfReply.median - local.endOfReply.median);
    printFigure("seat_end_of_reply_max_ms", seat.endOfReply.max);
    printFigure("seat_estado_gap_ms", seat.estado.median - local.estado.median);
    printFigure("seat_estado_max_ms", seat.estado.max);
    std::printf("lost: %d local, %d through relayd; window messages: %d\n", local.lost, seat.lost,
                panel.errorCount());
    return 0;
}
