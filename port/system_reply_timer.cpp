#include "port/system_reply_timer.h"

namespace relay::port {

SystemReplyTimer::SystemReplyTimer(QObject* parent) : ReplyTimer(parent), deadline_(this) {
    connect(&deadline_, &platform::DeadlineTimer::expired, this, &ReplyTimer::fired);
}

}  // namespace relay::port
