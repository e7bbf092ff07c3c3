/*
 * Gives the framing core's clock reading as a plain count of nanoseconds since its epoch.
 */
#include "link/transaction_clock.h"

#include <chrono>

#include "link/framing_core.h"

namespace relay::link {

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               FramingCore::Clock::now().time_since_epoch())
        .count();
}

}  // namespace relay::link
