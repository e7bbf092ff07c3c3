#pragma once
// The exchange's deadline timer: one tick at an absolute moment of the monotonic clock, and
// the clock that moment is read on.
// - startAt() sets the one tick at a moment (one already past ticks at once), replacing
//   any tick set before; the moment is absolute, so a stall of the thread between computing
//   it and setting the timer does not move it;
// - after its tick the timer is idle until it is set again;
// - stop() drops the tick, even one that was due but not yet delivered;
// - a tick never comes before its moment, as now() reads it; it may come late when the
//   thread is held up.
//
// The system's own is port::SystemReplyTimer; a test hands the exchange one whose clock it
// sets.

#include <QObject>
#include <chrono>

namespace relay::link {

class ReplyTimer : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    using QObject::QObject;

    virtual Clock::time_point now() const = 0;
    virtual void startAt(Clock::time_point due) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;

signals:
    void fired();
};

}  // namespace relay::link
