#pragma once
// A periodic timer with the semantics of a window timer's Enabled switch:
// - enabling a stopped timer starts a full period;
// - enabling a running timer changes nothing (QTimer::start would restart it);
// - disabling stops it at once, and a tick that was due but not yet delivered is dropped;
// - while enabled it ticks every period, again and again; ticks missed while the thread was
//   busy come as one.
// A restart is therefore a disable followed by an enable. restartAt() (re)starts the timer
// with its first tick at a given moment of the monotonic clock (std::chrono::steady_clock),
// the later ones a period apart; a moment already past ticks at once. The moment is
// absolute, so a stall of the thread between computing it and arming the timer does not
// move it.
//
// The period must end on time: a reply is framed by it, 100 ms after its last byte. Each
// tick is a platform::DeadlineTimer set at its moment, which the system's own timer
// delivers as soon after it as it can, and never before it.

#include <QObject>
#include <chrono>
#include <optional>

#include "platform/deadline_timer.h"

namespace relay::link {

class WindowTimer : public QObject {
    Q_OBJECT

public:
    explicit WindowTimer(std::chrono::milliseconds interval, QObject* parent = nullptr);

    using Clock = platform::DeadlineTimer::Clock;

    void setEnabled(bool enabled);
    void restartAt(Clock::time_point firstTick);
    bool enabled() const { return enabled_; }
    // When the next tick is due; none while disabled.
    std::optional<Clock::time_point> nextTick() const;
    std::chrono::milliseconds interval() const { return interval_; }

signals:
    void OnTimer();

private:
    void onExpired();

    std::chrono::milliseconds interval_;
    bool enabled_ = false;
    platform::DeadlineTimer deadline_;
};

}  // namespace relay::link
