/*
 * A repeating timer calls the given function between start() and stop().
 */
#include "platform/receive_poll.h"

#include "platform/system_seams.h"

namespace relay::platform {

ReceivePoll::ReceivePoll(std::function<void()> ask) {
    timer_.setInterval(kPeriod);
    timer_.setTimerType(Qt::PreciseTimer);
    // The connection has no context object: what `ask` captures must stay valid while the timer
    // runs.
    QObject::connect(&timer_, &QTimer::timeout, std::move(ask));
}

void ReceivePoll::start() {
    if (platform::kPollsForBytes) {
        timer_.start();
    }
}

void ReceivePoll::stop() {
    timer_.stop();
}

}  // namespace relay::platform
