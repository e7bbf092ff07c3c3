#include "link/window_timer.h"

namespace relay::link {

WindowTimer::WindowTimer(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), timer_(this) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &WindowTimer::OnTimer);
}

void WindowTimer::setEnabled(bool enabled) {
    if (!enabled) {
        timer_.stop();
    } else if (!timer_.isActive()) {
        timer_.start();
    }
}

}  // namespace relay::link
