/*
 * Runs the given callable from a repeating timer between start() and stop(), though start() arms
 * it only where link::kPollsForBytes is true.
 */
#include "port/receive_poll.h"

#include "link/system_seams.h"

namespace relay::port {

ReceivePoll::ReceivePoll(std::function<void()> ask) {
    timer_.setInterval(kPeriod);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, std::move(ask));
}

void ReceivePoll::start() {
    if (link::kPollsForBytes) {
        timer_.start();
    }
}

void ReceivePoll::stop() {
    timer_.stop();
}

}  // namespace relay::port
