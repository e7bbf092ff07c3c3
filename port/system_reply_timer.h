#pragma once
// The exchange's deadline timer on the system's own timer and std::chrono::steady_clock
// (platform/deadline_timer.h): the one every front end hands its exchange. Made with a lead,
// it wakes that long before each tick and waits the rest out on the clock (see there): the
// window's one exchange then sends its next command at the end of a reply's silence, not a
// wake-up later.

#include <type_traits>

#include "link/reply_timer.h"
#include "platform/deadline_timer.h"

namespace relay::port {

class SystemReplyTimer final : public link::ReplyTimer {
    Q_OBJECT

public:
    explicit SystemReplyTimer(QObject* parent = nullptr);
    explicit SystemReplyTimer(std::chrono::microseconds lead, QObject* parent = nullptr);

    Clock::time_point now() const override { return Clock::now(); }
    void startAt(Clock::time_point due) override { deadline_.startAt(due); }
    void stop() override { deadline_.stop(); }
    bool active() const override { return deadline_.active(); }

private:
    static_assert(std::is_same_v<Clock, platform::DeadlineTimer::Clock>);

    platform::DeadlineTimer deadline_;
};

}  // namespace relay::port
