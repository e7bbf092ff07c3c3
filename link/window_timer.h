#pragma once
// The exchange's timer, Timer1: one tick at an absolute moment of the monotonic clock, and
// the clock that moment is read on.
// - startAt() sets the one tick at a moment (one already past ticks at once), replacing
//   any tick set before; the moment is absolute, so a stall of the thread between computing
//   it and setting the timer does not move it;
// - after its tick the timer is idle until it is set again;
// - stop() drops the tick, even one that was due but not yet delivered;
// - a tick never comes before its moment, as now() reads it; it may come late when the
//   thread is held up.
//
// SystemWindowTimer is the one every front end uses: the system's own timer on
// std::chrono::steady_clock (platform/deadline_timer.h). A test can hand the exchange a
// timer of its own, whose clock it sets.

#include <QObject>
#include <chrono>
#include <type_traits>

#include "platform/deadline_timer.h"

namespace relay::link {

class WindowTimer : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    using QObject::QObject;

    virtual Clock::time_point now() const = 0;
    virtual void startAt(Clock::time_point due) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;

signals:
    void OnTimer();
};

class SystemWindowTimer final : public WindowTimer {
    Q_OBJECT

public:
    explicit SystemWindowTimer(QObject* parent = nullptr);

    Clock::time_point now() const override { return Clock::now(); }
    void startAt(Clock::time_point due) override { deadline_.startAt(due); }
    void stop() override { deadline_.stop(); }
    bool active() const override { return deadline_.active(); }

private:
    static_assert(std::is_same_v<Clock, platform::DeadlineTimer::Clock>);

    platform::DeadlineTimer deadline_;
};

}  // namespace relay::link
