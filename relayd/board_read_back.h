#pragma once
// What a board's answer to a command asks to read next. The board's reply to a switch says
// only that it took the line ("OK\r"), not what the relays now are; a state is what a state
// query read (link/state_reading.h). So once a switch is answered "OK", the relays it
// switched are read back in the same job, right after it, and a timed switch-on is read
// again once its timing (milliseconds) is over, when the board has turned the relay off.
//
//   "3;N;L;T;" answered OK    read relay N now; with T > 0, again after T ms
//   "3;N;D;"   answered OK    read relay N now
//   "3;0;L;", "3;0;D;" OK     read all seven now
//   anything else, or a reply other than OK: nothing to read back

#include <QByteArray>
#include <QList>
#include <chrono>
#include <optional>

#include "link/exchange.h"

namespace relay::relayd {

struct ReadBack {
    QList<int> relays;                   // to read at once, in order
    std::chrono::milliseconds again{0};  // 0: none; else read relays[0] again after this
};

ReadBack readBackAfter(const link::Transaction& exchange);

// Whether `reply` is the board's "OK" (its line end aside): the board took the command.
bool answeredOk(QByteArray reply);

// The relay a state query asks for (1 to 7), or nothing for any other line.
std::optional<int> queriedRelay(const QByteArray& command);

}  // namespace relay::relayd
