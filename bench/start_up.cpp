// Start-up of the operator window: the program's start-up (app/main.cpp) done over again
// here, step by step (application object, names and icon, the window Form1, show), with one
// watch added: the moment the window has been painted and shown for the first time.
// relay-bench-launch starts this program and hands it the moment it started it
// (RELAY_BENCH_SPAWN_NS, CLOCK_MONOTONIC), so the figure counts from before the process
// existed: loading the program and Qt counts, as it does for an operator.
//
// It then stays idle, as the program does, until it is stopped (SIGTERM) or 20 s have
// passed, so that the launcher can take its resident memory at idle from outside as it does
// for the real program. The program's handler of termination signals (app/) is the one step
// of its start-up left out: a pipe and a notifier.
//
//   relay-bench-launch --key startup -- relay-bench-startup
//
// Figures: startup_shown_ms, startup_shown_rss_mb (resident memory once shown).

#include <QApplication>
#include <QExposeEvent>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "port/system_reply_timer.h"
#include "support/clock.h"
#include "support/memory.h"
#include "support/report.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"

namespace {

using namespace relay::bench;

// Sees the window's first expose through to its end. The widget paints and flushes the
// whole window while it handles the expose, so the moment that handling returns is the
// moment the window is first shown; an event filter only sees events before they are
// handled, hence it handles this one itself.
class FirstShowWatch : public QObject {
public:
    explicit FirstShowWatch(QWidget& window) : window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (shownNs_ != 0 || event->type() != QEvent::Expose || watched != window_.windowHandle()) {
            return false;
        }
        watched->event(event);
        if (window_.windowHandle()->isExposed()) {
            shownNs_ = monotonicNs();
            QTimer::singleShot(0, [this] { report(); });
        }
        return true;
    }

private:
    void report() const {
        const char* spawned = std::getenv("RELAY_BENCH_SPAWN_NS");
        if (spawned == nullptr) {
            std::fprintf(stderr, "relay-bench-startup: start it through relay-bench-launch\n");
            return;
        }
        printFigure("startup_shown_ms", nsToMs(shownNs_ - std::atoll(spawned)));
        printFigure("startup_shown_rss_mb", bytesToMb(ownResidentBytes()));
    }

    QWidget& window_;
    qint64 shownNs_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    relay::ui::setUpApplication(application);
    relay::ui::TVaComm port;
    relay::port::SystemReplyTimer timer(relay::ui::kReplyTimerLead);
    auto window = std::make_unique<relay::ui::TForm1>(port, timer);
    relay::ui::Form1 = window.get();
    FirstShowWatch watch(*window);
    application.installEventFilter(&watch);
    window->show();
    QTimer::singleShot(20'000, &application, &QApplication::quit);
    application.exec();
    relay::ui::Form1 = nullptr;
    return 0;
}
