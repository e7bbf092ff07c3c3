/*
 * Builds a periodic tick from a one-shot deadline. Each expiry sets the next deadline and then
 * emits OnTimer(), until setEnabled(false) breaks the chain.
 */
#include "link/window_timer.h"

namespace relay::link {

WindowTimer::WindowTimer(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), interval_(interval), deadline_(this) {
    connect(&deadline_, &platform::DeadlineTimer::expired, this, &WindowTimer::onExpired);
}

void WindowTimer::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (enabled) {
        deadline_.startAt(Clock::now() + interval_);
    } else {
        deadline_.stop();
    }
}

void WindowTimer::restartAt(Clock::time_point firstTick) {
    enabled_ = true;
    deadline_.startAt(firstTick);
}

std::optional<WindowTimer::Clock::time_point> WindowTimer::nextTick() const {
    if (!enabled_) {
        return std::nullopt;
    }
    return deadline_.due();
}

// Periods missed while the thread was busy come as this one tick.
void WindowTimer::onExpired() {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = deadline_.due() + interval_;
    // With a 100 ms interval, a tick due at 0 but handled at 250 skips 100 and 200 and lands on
    // 300, still in phase.
    while (next <= now) {
        next += interval_;
    }
    // Armed before the signal, so a slot that disables or restarts the timer has the last word.
    deadline_.startAt(next);
    emit OnTimer();
}

}  // namespace relay::link
