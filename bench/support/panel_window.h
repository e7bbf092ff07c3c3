#pragma once
// The operator window, built as the program builds it (over the port component and the
// system's timer) and shown, for measurements that drive it with real mouse events. An error
// the window would show in a modal message box is printed and counted instead: a modal box
// would hold the measurement forever.

#include <QString>
#include <chrono>
#include <memory>

#include "port/system_reply_timer.h"
#include "port/va_comm.h"

class QAbstractButton;

namespace relay::ui {
class TForm1;
}

namespace relay::bench {

class PanelWindow {
public:
    PanelWindow();
    ~PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    ui::TForm1& form() { return *form_; }
    int errorCount() const { return errors_; }

    // Shows the window and runs the event loop until it is exposed; false after `limit`.
    bool show(std::chrono::milliseconds limit);
    // Points "Com 7" (the initial port choice) at `device` and clicks "Abrir".
    bool openPort(const QString& device);

private:
    port::TVaComm port_;
    port::SystemReplyTimer timer_;
    std::unique_ptr<ui::TForm1> form_;
    int errors_ = 0;
};

// A left click in the middle of the button: press and release delivered to it as the
// window system would deliver them; returns once the commands it started have ended.
void click(QAbstractButton* button);
// The same click in its two halves, for a measurement that holds the button down between
// them as an operator does: the press (the button repaints itself pressed before this
// returns), and the release, at which the button reports its click; release() returns once
// the commands it started have ended.
void press(QAbstractButton* button);
void release(QAbstractButton* button);

// Runs the event loop for `period` (it sleeps in the loop's poll between events), as the
// panel sits between an operator's clicks: what is left to repaint is painted.
void runEventLoopFor(std::chrono::milliseconds period);

}  // namespace relay::bench
