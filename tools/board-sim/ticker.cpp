/*
 * Advances a deadline by one period, or restarts from now when that has passed.
 */
#include "tools/board-sim/ticker.h"

namespace relay::sim {

bool Ticker::fire(TimePoint now) {
    if (!next_ || *next_ > now) {
        return false;
    }
    *next_ += period_;
    if (*next_ <= now) {
        *next_ = now + period_;
    }
    return true;
}

}  // namespace relay::sim
