/*
 * Passes the deadline timer's expiry on as the reply timer's own signal; without a given lead, the
 * lead is zero.
 */
#include "port/system_reply_timer.h"

namespace relay::port {

SystemReplyTimer::SystemReplyTimer(QObject* parent)
    : SystemReplyTimer(std::chrono::microseconds::zero(), parent) {}

SystemReplyTimer::SystemReplyTimer(std::chrono::microseconds lead, QObject* parent)
    : ReplyTimer(parent), deadline_(lead, this) {
    connect(&deadline_, &platform::DeadlineTimer::expired, this, &ReplyTimer::fired);
}

}  // namespace relay::port
