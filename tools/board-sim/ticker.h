#pragma once
// A steady beat for the board's unsolicited bytes (chatter, flood). It fires once per
// period from the moment it is started; when the program falls behind (the line was
// blocked), it skips the missed beats instead of firing them in a burst.

#include <optional>

#include "tools/board-sim/sim_clock.h"

namespace relay::sim {

class Ticker {
public:
    explicit Ticker(milliseconds period) : period_(period) {}

    void start(TimePoint now) { next_ = now + period_; }
    bool running() const { return next_.has_value(); }

    // True when a beat fell due by `now`; the next one is then set.
    bool fire(TimePoint now);
    std::optional<TimePoint> next() const { return next_; }

private:
    milliseconds period_;
    std::optional<TimePoint> next_;
};

}  // namespace relay::sim
